#pragma once
// The error that the platform layer raises where the original platform raised a run-time
// error: it carries a number and a fixed text (Excel 1004, Jet 3011 …), never a raw
// exception from a library underneath.
#include <QString>
#include <stdexcept>

namespace plat {

class Error : public std::runtime_error {
public:
    Error(long number, const QString& text)
        : std::runtime_error(text.toStdString()), number_(number), text_(text) {}
    long number() const { return number_; }
    const QString& text() const { return text_; }

private:
    long number_;
    QString text_;
};

// Numbers the layer uses, with the texts the original platform gave them.
namespace err {
constexpr long TypeMismatch = 13;          // "型が一致しません。"
constexpr long Overflow = 6;               // "オーバーフローしました。"
constexpr long InvalidCall = 5;            // "プロシージャの呼び出し、または引数が不正です。"
constexpr long FileNotFound = 53;          // "ファイルが見つかりません。"
constexpr long FileExists = 58;            // "既に同名のファイルが存在しています。"
constexpr long PathNotFound = 76;          // "パスが見つかりません。"
constexpr long PermissionDenied = 70;      // "書き込みできません。"
constexpr long ObjectNotSet = 91;          // "オブジェクト変数または With ブロック変数が設定されていません。"
constexpr long CannotCreateObject = 429;   // "ActiveX コンポーネントはオブジェクトを作成できません。"
constexpr long JetObjectNotFound = 3011;
constexpr long JetNotValidPassword = 3031;
constexpr long JetFileNotFound = 3024;
constexpr long JetSyntax = 3075;
constexpr long JetNoSuchTable = 3078;
constexpr long JetGeneric = 3000;
constexpr long JetLocked = 3260;
constexpr long ExcelGeneric = 1004;
} // namespace err

// The standard text of an error number, as the original platform's Error() gives it.
QString StandardErrorText(long number);

} // namespace plat
