/*
 * Times one lookup in a CP932-encoded settings file of about 900 characters of filler keys, with
 * the wanted key in the last section.
 */
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>

// The bar reads one key of its settings file every second.
static void BM_ProfileReadOneKey(benchmark::State& state) {
    ScopedRoot root;
    QString text = QStringLiteral("; 設定ファイル\n[System]\n");
    // The loop stops once the text reaches 900 characters.
    for (int i = 0; text.size() < 900; ++i)
        text += QStringLiteral("Key%1=値%1 ルモラの設定値です\n").arg(i);
    text += QStringLiteral("[Tool]\nPath=c:\\vek\\Toravel\\Korrith.exe\nLast=最後の値\n");
    WriteCp932File("c:\\vek\\Toravel\\Lumora.ini", text);
    for (auto _ : state) {
        // The section and key are given in a different case from the one written in the file.
        QString v = plat::GetProfileString("c:\\vek\\Toravel\\Lumora.ini", "tool", "LAST");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ProfileReadOneKey);
