/*
 * Builds the shared state on the first call and words its sort setting.
 */
#include "tx5/shell/tx5_state.h"

#include <algorithm>

Tx5State& tx5() {
  static Tx5State state;
  return state;
}

const char* sort_caption() {
  static constexpr const char* kCaptions[10] = {
      "整列なし", "日付・古い順",   "ファイル名・ABC順", "サイズ・小さい順", "拡張子・ABC順",
      "整列なし", "日付・新しい順", "ファイル名・逆順",  "サイズ・大きい順", "拡張子・逆順"};
  const Tx5State& s = tx5();
  // Descending by size gives 5 + 3 = 8; the clamp keeps the index inside the table.
  return kCaptions[(s.sort_descending ? 5 : 0) + std::clamp(s.sort_order, 0, 4)];
}
