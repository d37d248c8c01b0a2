#include "platform/Fonts.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

using namespace plat;

// The prepared answer (looked up on the helper thread) is the one a lookup on the spot gives, for
// the prepared list; any other list is looked up at once.
TEST(Fonts, PreparedLookupAnswersAsADirectOne) {
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString installed = families.first();
    const QStringList wanted = {QStringLiteral("No Such Family Here 1"), installed, QStringLiteral("No Such Family Here 2")};

    PrepareFontFamilies(wanted);
    PrepareFontFamilies({QStringLiteral("ignored: one lookup is prepared")});
    EXPECT_EQ(FirstInstalledFamily(wanted), installed);
    // Asked again, after the prepared answer was taken.
    EXPECT_EQ(FirstInstalledFamily(wanted), installed);
    EXPECT_EQ(FirstInstalledFamily({QStringLiteral("No Such Family Here 3"), installed}), installed);
    EXPECT_EQ(FirstInstalledFamily({QStringLiteral("No Such Family Here 4")}), QString());
    EXPECT_EQ(FirstInstalledFamily({}), QString());
}
