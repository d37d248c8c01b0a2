/*
 * Turns an error number into the fixed message text that the platform layer pairs with it, using
 * one switch over the numbers the layer raises. Numbers without a case fall back to the text of
 * 1004.
 */
#include "platform/Error.h"

namespace plat {

// This is a pure lookup with no state, so a caller such as the file writer's Raise can append the
// file name in parentheses to the result.
QString StandardErrorText(long number) {
    // Named constants and bare numbers share one switch, so a case whose value equals an existing
    // one (a literal 13 beside err::TypeMismatch, say) fails to compile.
    switch (number) {
    case err::InvalidCall: return QStringLiteral("プロシージャの呼び出し、または引数が不正です。");
    case err::Overflow: return QStringLiteral("オーバーフローしました。");
    case 7: return QStringLiteral("メモリが不足しています。");
    case 9: return QStringLiteral("インデックスが有効範囲にありません。");
    case 11: return QStringLiteral("0 で除算しました。");
    case err::TypeMismatch: return QStringLiteral("型が一致しません。");
    case 52: return QStringLiteral("ファイル名または番号が不正です。");
    case err::FileNotFound: return QStringLiteral("ファイルが見つかりません。");
    case 55: return QStringLiteral("ファイルは既に開かれています。");
    case 57: return QStringLiteral("デバイス I/O エラーです。");
    case err::FileExists: return QStringLiteral("既に同名のファイルが存在しています。");
    case 61: return QStringLiteral("ディスクの空き容量が不足しています。");
    case 62: return QStringLiteral("ファイルにこれ以上データがありません。");
    case err::PermissionDenied: return QStringLiteral("書き込みできません。");
    case 71: return QStringLiteral("ディスクが準備されていません。");
    case 75: return QStringLiteral("パス名が無効です。");
    case err::PathNotFound: return QStringLiteral("パスが見つかりません。");
    case err::ObjectNotSet: return QStringLiteral("オブジェクト変数または With ブロック変数が設定されていません。");
    case 94: return QStringLiteral("Null の使い方が不正です。");
    case err::CannotCreateObject: return QStringLiteral("ActiveX コンポーネントはオブジェクトを作成できません。");
    case 438: return QStringLiteral("オブジェクトは、このプロパティまたはメソッドをサポートしていません。");
    case err::JetGeneric: return QStringLiteral("予約されているエラー (|) です。このエラーに関するメッセージはありません。");
    case err::JetObjectNotFound: return QStringLiteral("オブジェクトが見つかりませんでした。");
    case err::JetFileNotFound: return QStringLiteral("ファイルが見つかりませんでした。");
    case err::JetNotValidPassword: return QStringLiteral("パスワードが不正です。");
    case err::JetSyntax: return QStringLiteral("クエリ式の構文エラーです。");
    case err::JetNoSuchTable: return QStringLiteral("入力テーブルまたはクエリが見つかりませんでした。");
    case err::JetLocked: return QStringLiteral("他のユーザーがテーブルを使用しているため、更新できません。");
    case err::ExcelGeneric: return QStringLiteral("アプリケーション定義またはオブジェクト定義のエラーです。");
    // Any unlisted number, including 0 or a negative one, gets the same text as err::ExcelGeneric,
    // so the result is never empty.
    default: return QStringLiteral("アプリケーション定義またはオブジェクト定義のエラーです。");
    }
}

} // namespace plat
