// The texts of the help pages of the file manager's main screens.
#include <array>

#include "toolkit/help.h"

namespace {

using Page = std::array<const char*, kHelpLines>;

// A Page takes at most fifteen strings; the compiler rejects more, but fewer would leave null
// pointers at the end, which the form draws as empty text. Here twelve lines carry text and three
// entries of ~ fill the rest.
constexpr Page kDriveSelectPage = {
    " → ←/SPACE/BS ： カーソルを移動する",
    " RET            ： ファイルの一覧画面に移る(SK/DOS の自動判別をする)",
    " f･1            ： Typrex を使用する環境を設定する",
    " f･2            ： JIS/SK のコード対応表を参照または編集する",
    " f･3            ： フロッピーディスクを写研フロッピーとして初期化する",
    " f･4            ： 写研のフロッピーを複写する",
    " f･5            ： ユーザアプリケーションを実行または登録する",
    " f･10           ： Typrex を終了し、DOS へ戻る",
    "起動オプション",
    " /O オープニングタイトルを設定に拘らず表示する.",
    " d: ドライブd:の(カレントディレクトリの)ファイル一覧を表示する",
    " ※ 端末のキーと PC-9800 のキーの対応は README の表を参照して下さい.",
    "~",
    "~",
    "~",
};

// The last five lines give the keys for text input on this same page. The key lines also stand in
// kSkFieldKeysPage, so a change to them has to be made in both.
constexpr Page kDirTreePage = {
    " ↓ ↑           ：カーソルを移動する",
    " ROLLUP/ROLLDOWN ：カーソルを半画面分移動する",
    " RET/TAB         ：ファイル一覧画面へ移る",
    " ESC             ：ドライブ選択画面へ戻る",
    " f･1             ：ディレクトリを複写する",
    " f･2             ：ディレクトリの削除をする(ファイルは全て削除される)",
    " f･3             ：ディレクトリ名を変更する",
    " f･4             ：新しいディレクトリを作成する",
    " f･5             ：指定したファイルを検索する",
    " f･6             ：ボリュームラベルを変更または削除する",
    " 文字列入力時のキー操作",
    "   →←　：カーソルの移動　            DEL：カーソル位置の１文字削除",
    "   RET　 ：入力終了  ESC：入力中止     BS ：カーソル直前の１文字削除",
    "   CTRL+Y：１行削除  CTRL+R：初期値の復活  TAB：行末へカーソルを移動",
    "   INS   ：挿入／上書きモード切換え",
};

// All fifteen lines are taken, so the input-field keys go on a second page, opened by
// help_sk_list. The sort keys differ from kDosListPage: there is no sort by extension here, so
// size is on SHIFT+f･8 and cancelling on SHIFT+f･9, one key earlier than in the DOS list.
constexpr Page kSkListPage = {
    " ESC    ：ドライブ選択画面へ     　  ↓↑→←  ：カーソルを指定方向へ移動する",
    " SPACE  ：ファイルを選択／解除する   HELP      ：オンラインヘルプを呼出す",
    " INS    ：カーソル位置以降を選択する DEL       ：カーソル位置以降を解除する",
    " f･1    ：全ファイルを選択する       SHIFT+f･1 ：ボリューム名を変更する",
    " f･2    ：全ファイルを解除する       SHIFT+f･2 ：データ種別を変更する",
    " f･3    ：ファイルを編集する         SHIFT+f･3 ：新規ファイルを編集する",
    " f･4    ：表示形式を変更する         SHIFT+f･4 ：一覧表をプリンタへ印字する",
    " f･5    ：ファイル内容を表示する　　 SHIFT+f･5 ：ファイル属性を変更する",
    " f･6    ：ファイルを複写する　　　　 SHIFT+f･6 ：ファイルを日付順で整列する",
    " f･7    ：ファイルを削除する　　　　 SHIFT+f･7 ：ファイルを名前順で整列する",
    " f･8    ：ファイル名を変更する　　　 SHIFT+f･8 ：ファイルをサイズ順で整列する",
    " f･9    ：選択したファイルを移動する SHIFT+f･9 ：整列を解除する",
    " f･10   ：SK→JIS コンバートをする   SHIFT+f･10：文字数を計算する",
    "CTRL+f･1：整列結果をディスクへ書込む  CTRL+f･2 ：削除ファイルを復活する",
    " ※ SHIFT+f･5～SHIFT+f･8 はもう一度押すと、逆順になります.",
};

// Takes the place of the usual closing line because RET leads on here instead of ending the help;
// the wording must match the test in help_sk_list.
constexpr const char* kSkListClosingLine = " リターン：文字列入力時のキー操作を表示  ESC：オンラインヘルプを終了";

// The keys of the SK list's input fields (file name, volume name, data type).
constexpr Page kSkFieldKeysPage = {
    " 文字列入力時のキー操作 (ファイル名・ボリューム名・データ種別の入力)",
    "   →←　：カーソルの移動　            DEL：カーソル位置の１文字削除",
    "   RET　 ：入力終了  ESC：入力中止     BS ：カーソル直前の１文字削除",
    "   CTRL+Y：１行削除  CTRL+R：初期値の復活  TAB：行末へカーソルを移動",
    "   INS   ：挿入／上書きモード切換え",
    " ※ 入力欄が一杯のときは文字を受け付けず、ブザーが鳴ります.",
    "    DEL・BS・CTRL+Y で文字を消すか、INS で上書きモードにして下さい.",
    "~",
    "~",
    "~",
    "~",
    "~",
    "~",
    "~",
    "~",
};

constexpr Page kDosListPage = {
    " ESC/TAB：ディレクトリ選択画面へ     ↓↑→←  ：カーソルを指定方向へ移動する",
    " SPACE  ：ファイルを選択／解除する   HELP      ：オンラインヘルプを呼出す",
    " ROLL UP：画面を上にスクロールする   ROLL DOWN ：画面を下にスクロールする",
    " INS    ：カーソル位置以降を選択する DEL       ：カーソル位置以降を解除する",
    " f･1    ：全ファイルを選択する       SHIFT+f･1 ：外部プログラムを実行する",
    " f･2    ：全ファイルを解除する       SHIFT+f･2 ：DOSシェルを呼出する",
    " f･3    ：ファイルを編集する         SHIFT+f･3 ：新規ファイルを編集する",
    " f･4    ：表示形式を変更する         SHIFT+f･4 ：表示ファイルの絞込みを行なう",
    " f･5    ：ファイル内容を表示する　　 SHIFT+f･5 ：ファイル属性を変更する",
    " f･6    ：ファイルを複写する　　　　 SHIFT+f･6 ：ファイルを日付順で整列する",
    " f･7    ：ファイルを削除する　　　　 SHIFT+f･7 ：ファイルを名前順で整列する",
    " f･8    ：ファイル名を変更する　　　 SHIFT+f･8 ：ファイルを拡張子順で整列する",
    " f･9    ：選択したファイルを移動する SHIFT+f･9 ：ファイルをサイズ順で整列する",
    " f･10   ：DOS→SK コンバートをする   SHIFT+f･10：整列を解除する",
    " ※ SHIFT+f･5～SHIFT+f･9 はもう一度押すと、逆順になります.",
};

}  // namespace

// The answer of help_show is dropped: with a single page RET and ESC both just close it.
void help_drive_select() { help_show(kDriveSelectPage); }
void help_dir_tree() { help_show(kDirTreePage); }
void help_sk_list() {
  // RET (1) opens the second page, ESC (0) ends the help. The first form has put the text screen
  // back before the second saves it, so the two saves do not nest.
  if (help_show(kSkListPage, kSkListClosingLine)) help_show(kSkFieldKeysPage);
}
void help_dos_list() { help_show(kDosListPage); }
