/*
 * Both overloads write the key into the bar's settings file first and only then store the value in
 * the caller's field; the short overload writes its decimal text.
 */
#include "bar/settings/basSetting.h"

#include "bar/startup/basMain.h"
#include "common/basApi.h"

void Rtn_WriteSetting(const QString& section, const QString& key, const QString& value, QString& field) {
    Rtn_WriteIni(Rtn_BarSettingsFile(), section, key, value);
    field = value;
}

void Rtn_WriteSetting(const QString& section, const QString& key, short value, short& field) {
    Rtn_WriteIni(Rtn_BarSettingsFile(), section, key, QString::number(value));
    field = value;
}
