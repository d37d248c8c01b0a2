#pragma once
// The layout file ルモラ.ini and the tool list AllSystems.ini.

// Makes sure the layout file exists (writing the default one when missing) and reads gCompanyID.
void Rtn_InitLayoutFile();
