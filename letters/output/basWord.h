#pragma once
// Envelopes from the Word templates of the letter database's Template folder, and the
// destination book table 宛先データ made from Addition.mdb when the letter database lacks it.
#include <QDateTime>
#include <QString>

namespace letters {

// Kind 0 vertical (封筒縦.doc), 1 horizontal (封筒横.doc).
QString Rtn_EnvelopeTemplateName(int kind);
// 帳票\<template base name>_<yyyymmddhhnnss>.doc in the program's folder.
QString Rtn_EnvelopeFile(int kind, const QDateTime& when);
// The name of an envelope in the printer's queue: "封筒" and the chart number of the letter
// (of the patient shown when no letter is open).
QString Rtn_EnvelopeJobTitle();
// The envelope of gEnvelope: a fresh copy of the template with the seven placeholders
// replaced in the body and the text boxes (whose outlines go), saved and shown in the
// preview. A failure shows "予想外の不具合が発生しました。" and its text. Returns the file
// written ("" after a failure).
QString Rtn_PrintEnvelope(int kind);
// Raises Word's main window.
void Rtn_WordToFront();

// Imports 宛先データ from Addition.mdb in the program's folder into the letter database of
// [System] SystemDB when it lacks it. False after "データベースの設定に失敗しました。" (the
// database could not be opened); a failed import gives true and its text in importError.
bool Rtn_AddDestTable(QString* importError = nullptr);

} // namespace letters
