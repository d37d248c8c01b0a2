#pragma once
// The order-menu tables of the options database: the shared record through which the CR order
// form hands a row to be stored, the five storing operations (each on a connection and a
// transaction of its own; any error ends in the fatal box with a roll-back) and the next-code
// rule of new sets.
#include "platform/Jet.h"

#include <QString>
#include <vector>

struct CRMenuRecord {
    struct MenuPart {
        QString menucode, menuname, menunamekanji;
        short sortno = 0;
        bool nouseflg = false;
    } Menu;
    struct SetMenuPart {
        QString setmenucode;   // the number as text
        QString setmenuname;
        short sortno = 0;
        bool nouseflg = false;
    } SetMenu;
    struct DetailPart {
        QString setmenucode;   // the number as text
        short seqno = 0;
        QString menucode;
        short sortno = 0;
    } Detail[2];
};
extern CRMenuRecord gCRMenu;

namespace crmenu {
inline const QString kMenuTable = QStringLiteral("[_■FCRメニュー]");
inline const QString kSetTable = QStringLiteral("[_■FCRセットメニュー]");
inline const QString kDetailTable = QStringLiteral("[_■FCRセットメニュー明細]");
// The options database (環境設定.mdb in the bar's folder).
QString EnvDbPath();
} // namespace crmenu

void Rtn_FCRMenuSave(bool isNew);
void Rtn_FCRSetMenuSave(bool isNew);
void Rtn_FCRSetMenuDelete();
void Rtn_FCRSetMenuDetailSave(bool isNew);
void Rtn_FCRSetMenuDetailDelete();
// Updates menucode and sortno of every given detail in one transaction (a move that first
// renumbers the set's details).
void Rtn_FCRSetMenuDetailSaveAll(const std::vector<CRMenuRecord::DetailPart>& details);
// The next code after the largest one the query's first column gives; "" on any error. The
// connection stays open. width 0: no width (a code is a 32-bit number, as the set table's column
// holds it). A next code that would lie past that range (or need more than width digits) is
// "" too, and pastRange, when given, tells that case from the other errors.
QString Rtn_GetNextCode(plat::jet::Connection* cn, const QString& sql, short step, short width = 0, bool* pastRange = nullptr);
