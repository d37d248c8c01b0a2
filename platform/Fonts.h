#pragma once
// The fonts of a window, looked up ahead of time. Reading the font configuration and the list of
// installed fonts is the larger part of a first window's start; a program starts it on a helper
// thread before its own start-up work, and its first window then finds the answer ready.
#include <QString>
#include <QStringList>

namespace plat {

// Starts looking up which of these families is installed, on a helper thread, and returns at once.
// Called once, after the application object exists. The helper also loads the configuration and
// the font list that any later lookup or text shown needs.
void PrepareFontFamilies(const QStringList& wanted);

// The first of the families that is installed; empty when none is. Takes the prepared answer for
// the same list (waiting for the helper when it is not done), otherwise looks them up at once.
QString FirstInstalledFamily(const QStringList& wanted);

} // namespace plat
