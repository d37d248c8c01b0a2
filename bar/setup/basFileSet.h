#pragma once
// The clinic set-up of the environment options window: from the Dynamics client database named
// in its path box it finds the server database, stores both paths and provisions every
// installed tool. It reports its own failures and then puts the focus back into the box.
class QLineEdit;

void Rtn_FileSet(QLineEdit* txtClientDB);
