#pragma once
// The watch on the Mirelle program.

void Rtn_StartNoticeBar(bool refresh);
void Rtn_LoadCheckConditions();
bool Rtn_NoticeBarRunning();
