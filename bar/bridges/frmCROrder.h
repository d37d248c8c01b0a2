#pragma once
// The CR order form: composes a radiography order from body-part menus or sets of menus and
// maintains the menus and sets (the order-menu tables of the options database).

// Shows the form modally for gCROrderKind (1 FCR, 3 NewCR1) and the bar's patient.
void Rtn_ShowCROrderForm();
