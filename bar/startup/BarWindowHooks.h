#pragma once
// What the button dispatcher and the launcher need of the bar window, without knowing the
// window class: the window registers itself when it loads.
#include <QString>

class BarWindowHooks {
public:
    virtual ~BarWindowHooks() = default;
    // Rtn_RefreshPatientInfo: re-reads the patient file into gPatient and the panel.
    virtual void RefreshPatient() = 0;
    // The tool key in the Tag of button cmdDiscription(index); "" for an empty slot.
    virtual QString ButtonKey(int index) const = 0;
    // The no-patient state: the message panel over the patient panel is shown (the hidden
    // chart-number label reads "-1").
    virtual bool NoPatient() const = 0;
    // "Set": unloads the bar window (its unload handling runs: placement saved, timers
    // stopped) without destroying the object, and later shows it again (its load runs again:
    // tool list and layout re-read, buttons rebuilt).
    virtual void UnloadBar() = 0;
    virtual void ShowBar() = 0;
};

void SetBarWindowHooks(BarWindowHooks* hooks);   // nullptr when the window goes away
BarWindowHooks* BarHooks();                      // nullptr when no bar window exists
