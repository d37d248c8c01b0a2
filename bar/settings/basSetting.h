#pragma once
// The one writer of the bar's options: a key of Lumora.ini in the bar's folder, then the
// matching field of gSetting, so that the running bar uses the new value at once. A file that
// cannot be written is not reported; the field takes the value all the same.
#include <QString>

void Rtn_WriteSetting(const QString& section, const QString& key, const QString& value, QString& field);
void Rtn_WriteSetting(const QString& section, const QString& key, short value, short& field);
