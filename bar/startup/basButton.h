#pragma once
// The button dispatcher: what a press of a button of the bar does.

// Runs the action of the button at index of the bar's grid; index -20 is Enter in the barcode
// box (tool key "S-2-20").
void Rtn_ExecuteButton(int index);
