#pragma once
// The clinic record of Dynamics and the readers of the tool databases.
#include <QString>

// The reservation tool's settings file, in its folder under the system folder (key "S-2-8").
QString Rtn_ReservationToolIni();

// gClinicCode, gClinicName, gClinicTel from 医院情報 of the Dynamics server database. A server
// database that cannot be read shows its message; the start goes on.
void Rtn_LoadClinicInfo();
// gCardGroupID, gCardCategoryID: the insurance-card category of the image database (opened
// with gDbPassword).
void Rtn_ReadInsuranceCardCategory(const QString& imageDbPath);
// The lowest reception number of the chart number (with its branch digit); -999 when none.
short Rtn_ReadReceptionNo(long karteNo);
// gReservations 1..5: the latest reservation of classes 10..50 of the chart number. A chart
// number that is not made of digits alone has no reservations.
void Rtn_ReadReservations(const QString& karteNo);
