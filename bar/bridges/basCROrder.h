#pragma once
// The radiography order documents and lines, built whole as cp932 bytes (CR LF line ends), and
// the step that puts an order file into its folder. Nothing here reads a setting or a database.
#include "bar/startup/basType.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

// One chosen body-part menu of an order.
struct CROrderMenu {
    QString code;
    QString sbcs;   // single-byte name
    QString dbcs;   // double-byte name
};

// 1 for an FCR order, 3 for a NewCR1 order; read by the CR order form while it is shown.
extern short gCROrderKind;

namespace orders {

// The patient's row of 患者マスター as the orders read it.
struct DynaRow {
    QString kana;      // フリガナ
    QString name;      // 氏名
    int sex = 0;       // 性別コード (Null: 0)
    QString eraDate;   // 年号 + 生年 + "/" + 月 + "/" + 日, e.g. "S45/3/12"
};

// A chart number as the orders take it: 1 to 10 digits.
bool IsChartNumber(const QString& s);

// The CXDI order line of the patient (nine fields).
QByteArray CXDI(const PatientRecord& p);
// The StudyInfo document; no <Study> element when menus is empty. sex 1 gives M, 2 F, any
// other no element; an invalid birth no element.
QByteArray StudyInfo(const QString& id, const QString& kana, const QString& kanji, int sex, const QDate& birth,
                     const std::vector<CROrderMenu>& menus);
// The bar's FCR order: id and birth date from the bar's patient, the rest from Dynamics.
QByteArray FCRBarOrder(const PatientRecord& p, const DynaRow& r);
// The NewCR1 order line of the bar (trailing comma).
QByteArray NewCR1BarOrder(const PatientRecord& p, const DynaRow& r);
// The menu orders of the CR order form (the patient from the bar's patient file).
QByteArray FCRMenuOrder(const PatientRecord& p, const std::vector<CROrderMenu>& menus);
QByteArray NewCR1MenuOrder(const PatientRecord& p, const std::vector<CROrderMenu>& menus);

// Writes an order file folder + "yyyymmdd-hhnnss" + ext under a temporary name and renames it
// when complete. An order the device has not taken is never replaced: when the name of the
// moment exists, the next free second's name is taken. Returns the path written; raises
// plat::Error (the temporary file removed) on failure.
QString WriteOrderFile(const QString& folder, const QString& ext, const QByteArray& bytes, const QDateTime& at);

} // namespace orders
