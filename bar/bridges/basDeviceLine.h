#pragma once
// The lines of the files the bar writes for outside devices. The builders in namespace lines
// build the whole line of one patient from a PatientRecord and return it in cp932 with its
// CR LF (the XML element: its lines, each with CR LF); they touch no file and no setting, the
// options a layout depends on are arguments. The Rtn_Write… writers put the line of gOutPatient
// into the device file that the patient output opened, with the layout options of gSetting.
#include "bar/startup/basType.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// A text of exactly width cp932 bytes: cut (never inside a double-byte character, whose place
// is then taken by one space) or filled with spaces on the right. A character cp932 lacks
// counts as its "?", one byte.
QString Rtn_FitByteWidth(const QString& text, int width);

namespace lines {

// The same, already encoded.
QByteArray FitBytes(const QString& text, int width);

// A text as XML element content: the characters that XML 1.0 does not allow (NUL and the other
// controls but tab, CR and LF, lone surrogates, U+FFFE, U+FFFF) dropped, then &, < and > as
// entities. Tab, CR and LF stay.
QString XmlText(const QString& text);

// Field 7 as a date, by the one date reader (y/m/d, era dates, with or without leading zeros);
// false when it is not one.
bool BirthDate(const PatientRecord& p, QDate* out);
// The chart number without its branch digit (field 0) when it is 1 to 10 digits; otherwise
// plat::Error 13. File names and lookups take it only through here.
QString ChartDigits(const PatientRecord& p);

QByteArray J1(const PatientRecord& p);
// opt1, opt2: PromechOption(1) and (2).
QByteArray Promech(const PatientRecord& p, short opt1, short opt2);
// ECG 1 and ECG 3.
QByteArray EDiogram(const PatientRecord& p);
QByteArray EDiogram2(const PatientRecord& p);
QByteArray CR(const PatientRecord& p, short crPattern);
// stamp: the moment as 14 digits, year to second.
QByteArray PACS(const PatientRecord& p, const QString& stamp);
QByteArray NewCR1(const PatientRecord& p);
QByteArray NewCR2(const PatientRecord& p);
QByteArray Soft1(const PatientRecord& p);

// The PatientInfo document: its four head lines, one patient element, its last line.
QByteArray FCRHead();
QByteArray FCRPatient(const PatientRecord& p);
QByteArray FCRTail();
QByteArray FCR2(const PatientRecord& p, short fcr2Pattern);
QByteArray FCR3(const PatientRecord& p, short fcr3BirthFormat);

} // namespace lines

// A device file that the patient output opened and several patients share: it takes one
// patient's line (or XML element) at a time.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    virtual void Add(const QByteArray& line) = 0;
};

// The writers of the shared device files. Each reads gOutPatient, builds its line and hands it
// to the open file whole; True. A line that cannot be built (a sex code that is no number where
// one is translated) raises plat::Error, the failure of the target.
bool Rtn_WriteEDiogram(DeviceFile& file);                          // ECG 1 and ECG 3
bool Rtn_WritePACS(DeviceFile& file, const QDateTime& now);        // now: the moment of the line
bool Rtn_WriteNewCR1(DeviceFile& file);
bool Rtn_WriteNewCR2(DeviceFile& file);
bool Rtn_WriteSoft1(DeviceFile& file);
bool Rtn_WriteFCR(DeviceFile& file);                               // one <Patient> element
bool Rtn_WriteFCR2(DeviceFile& file);                              // by gSetting.Fcr2Pattern
bool Rtn_WriteFCR3(DeviceFile& file);                              // by gSetting.Fcr3BirthFormat
// The patient card by gSetting.PromechOption(1) and (2): of gOutPatient, or of the patient given.
bool Rtn_WritePromech(DeviceFile& file);
bool Rtn_WritePromech(DeviceFile& file, const PatientRecord& p);
