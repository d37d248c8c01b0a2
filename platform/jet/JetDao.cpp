/*
 * Opens a database for DAO from its Windows path, taking the password from the connect string's
 * PWD part.
 */
#include "platform/Jet.h"

namespace plat::jet {

void OpenDao(Connection& cn, const QString& winPath, const QString& connect) {
    QString password;
    for (const QString& part : connect.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // A later PWD part overrides an earlier one; its value is kept untrimmed.
        if (eq > 0 && part.left(eq).trimmed().compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0)
            password = part.mid(eq + 1);
    }
    cn.OpenPath(winPath, password);
}

} // namespace plat::jet
