/*
 * Builds the radiography order payloads as whole cp932 byte arrays and puts them into a device
 * folder. There are two families of output: FCR documents, which StudyInfo builds from a fixed XML
 * skeleton with escaped element text, and NewCR1 comma lines. Patient fields come from a
 * PatientRecord, and for the bar orders partly from a DynaRow. Birth dates are read through
 * lines::BirthDate, so an unreadable date gives an empty field or no element. WriteOrderFile is
 * the last step: it takes the finished bytes and stores them under a timestamp name that is still
 * free.
 */
#include "bar/bridges/basCROrder.h"

#include "bar/bridges/basDeviceLine.h"
#include "common/basConvert.h"
#include "common/basDate.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"

// Starts at 0, which is neither order kind, until a caller sets it.
short gCROrderKind = 0;

namespace orders {
namespace {

using P = PatientRecord;

// Each piece is encoded and given its CR LF here, so the concatenated QByteArray is the file
// content unchanged.
QByteArray Line(const QString& s) { return plat::cp932::Encode(s) + QByteArrayLiteral("\r\n"); }

// Only the value passes through XmlText; the tag strings are fixed ASCII that carry their own
// indentation.
QString Element(const char* indentAndTag, const QString& value, const char* close) {
    return QString::fromUtf8(indentAndTag) + lines::XmlText(value) + QString::fromUtf8(close);
}

// Pads the year to four digits and the month and day to two: 1970-03-12 with "/" gives
// "1970/03/12", and with an empty separator "19700312".
QString Ymd(const QDate& d, const QString& sep) {
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + sep + two(d.month()) + sep + two(d.day());
}

// An invalid QDate stands for no birth date; callers test isValid to drop the field or the
// element.
QDate Birth(const PatientRecord& p) {
    QDate d;
    return lines::BirthDate(p, &d) ? d : QDate();
}

// Maps the stored "1" and "2" to StudyInfo's codes; any other text, the empty one included, gives
// 0 and so no Patient.Sex element.
int SexCode(const QString& s) { return s == QLatin1String("1") ? 1 : s == QLatin1String("2") ? 2 : 0; }

} // namespace

// Only ASCII digits count, so "0012345" passes while "12-3" and full-width digits fail.
bool IsChartNumber(const QString& s) {
    if (s.isEmpty() || s.size() > 10) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The fields are chart number, name, kana, the sex as stored, four empty fields, then the birth
// date as yyyy/mm/dd or empty.
QByteArray CXDI(const PatientRecord& p) {
    const QDate d = Birth(p);
    return Line(QStringList{p[P::KarteNo], p[P::Name], p[P::Kana], p[P::Sex], QString(), QString(), QString(), QString(),
                            d.isValid() ? Ymd(d, QStringLiteral("/")) : QString()}
                    .join(QLatin1Char(',')));
}

QByteArray StudyInfo(const QString& id, const QString& kana, const QString& kanji, int sex, const QDate& birth,
                     const std::vector<CROrderMenu>& menus) {
    QByteArray out;
    out += Line(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
    out += Line(QStringLiteral("<Data>"));
    out += Line(QStringLiteral("    <Format>StudyInfo</Format>"));
    out += Line(QStringLiteral("    <Handle>Reserve</Handle>"));
    out += Line(QStringLiteral("    <Patient>"));
    out += Line(Element("        <Patient.ID>", id, "</Patient.ID>"));
    out += Line(Element("        <Patient.NameKana>", kana, "</Patient.NameKana>"));
    out += Line(Element("        <Patient.NameKanji>", kanji, "</Patient.NameKanji>"));
    if (sex == 1) out += Line(QStringLiteral("        <Patient.Sex>M</Patient.Sex>"));
    if (sex == 2) out += Line(QStringLiteral("        <Patient.Sex>F</Patient.Sex>"));
    // The birth date is written as eight digits with no separator.
    if (birth.isValid())
        out += Line(QStringLiteral("        <Patient.BirthDate>") + Ymd(birth, QString()) + QStringLiteral("</Patient.BirthDate>"));
    out += Line(QStringLiteral("        <Patient.PatientComments></Patient.PatientComments>"));
    // With an empty list no Study element is written, and Patient closes right after the comments.
    if (!menus.empty()) {
        out += Line(QStringLiteral("        <Study>"));
        for (const CROrderMenu& m : menus) {
            out += Line(QStringLiteral("            <Menu>"));
            out += Line(Element("                <Menu.Code>", m.code, "</Menu.Code>"));
            out += Line(Element("                <Menu.NameSbcs>", m.sbcs, "</Menu.NameSbcs>"));
            out += Line(Element("                <Menu.NameDbcs>", m.dbcs, "</Menu.NameDbcs>"));
            out += Line(QStringLiteral("            </Menu>"));
        }
        out += Line(QStringLiteral("        </Study>"));
    }
    out += Line(QStringLiteral("    </Patient>"));
    out += Line(QStringLiteral("</Data>"));
    return out;
}

// The sex comes from the Dynamics row, where a Null gives 0 and therefore no element.
QByteArray FCRBarOrder(const PatientRecord& p, const DynaRow& r) {
    return StudyInfo(p[P::KarteNo], r.kana, r.name, r.sex, Birth(p), {});
}

// The birth date is read from the row's era text; the sex is "male" only for 1, so 0 gives
// "female". The empty last field leaves a trailing comma.
QByteArray NewCR1BarOrder(const PatientRecord& p, const DynaRow& r) {
    QDateTime birth;
    const bool valid = common::ParseDate(r.eraDate, &birth);
    return Line(QStringList{p[P::KarteNo], r.kana, r.name, r.sex == 1 ? QStringLiteral("male") : QStringLiteral("female"),
                            valid ? Ymd(birth.date(), QString()) : QString(), QString()}
                    .join(QLatin1Char(',')));
}

QByteArray FCRMenuOrder(const PatientRecord& p, const std::vector<CROrderMenu>& menus) {
    // The kanji name is made full width and then cut to 64 UTF-16 units.
    return StudyInfo(p[P::KarteNo], p[P::Kana], Rtn_ToFullWidth(p[P::Name]).left(64), SexCode(p[P::Sex]), Birth(p), menus);
}

// Writes one line per menu, each repeating the patient head and adding the menu code and a fixed
// "01"; an empty list gives empty bytes.
QByteArray NewCR1MenuOrder(const PatientRecord& p, const std::vector<CROrderMenu>& menus) {
    const QDate d = Birth(p);
    const QString head = QStringList{p[P::KarteNo], p[P::Kana], p[P::Name],
                                     p[P::Sex] == QLatin1String("1") ? QStringLiteral("male") : QStringLiteral("female"),
                                     d.isValid() ? Ymd(d, QStringLiteral("-")) : QString()}
                             .join(QLatin1Char(','));
    QByteArray out;
    for (const CROrderMenu& m : menus) out += Line(head + QLatin1Char(',') + m.code + QStringLiteral(",01"));
    return out;
}

QString WriteOrderFile(const QString& folder, const QString& ext, const QByteArray& bytes, const QDateTime& at) {
    // Appending a name and taking its parent tests the directory the file really lands in:
    // "C:\Orders\" tests C:\Orders, while a folder without a trailing separator tests its parent,
    // because the stamp is appended directly.
    if (!plat::FolderExists(plat::WinParent(folder + QStringLiteral("x"))))
        throw plat::Error(plat::err::PathNotFound, plat::StandardErrorText(plat::err::PathNotFound) + QStringLiteral(" (") +
                                                       folder + QLatin1Char(')'));
    QDateTime t = at;
    // Searches up to 3600 seconds forward from at: if the 12:00:00 name exists, 12:00:01 is tried,
    // and so on.
    for (int tries = 0; tries < 3600; ++tries, t = t.addSecs(1)) {
        const QString path = folder + t.toString(QStringLiteral("yyyyMMdd-hhmmss")) + ext;
        if (plat::FileExists(path)) continue;
        plat::WholeFileWriter w(plat::ToLocal(path));
        w.Write(bytes);
        // The path is returned only after Commit finishes the file.
        w.Commit(true);
        return path;
    }
    // Reached only when all 3600 names are taken.
    throw plat::Error(plat::err::FileExists, plat::StandardErrorText(plat::err::FileExists) + QStringLiteral(" (") + folder +
                                                 QLatin1Char(')'));
}

} // namespace orders
