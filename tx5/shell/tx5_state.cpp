#include "tx5/shell/tx5_state.h"

Tx5State& tx5() {
  static Tx5State state;
  return state;
}
