#pragma once
// The environment options window.

// Shows frmEnv modally with no owner and returns when the user closes it.
void ShowEnvOptionsModal();
