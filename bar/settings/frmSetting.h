#pragma once
// The layout editor window (caption "ルモラ設定").

// Shows frmSetting modally and returns when it closes.
void ShowLayoutEditorModal();
