#pragma once
// The body-data reflection window (caption " 身体データ反映").

// Shows frmPDReflect modally and returns when it closes.
void ShowPDReflectModal();
