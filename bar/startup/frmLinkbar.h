#pragma once
// The bar window.

// Creates the bar window (once) and shows it without waiting; the event loop keeps it alive.
void ShowBarWindow();
