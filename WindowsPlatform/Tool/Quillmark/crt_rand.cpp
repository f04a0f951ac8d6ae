#include "crt_rand.h"

namespace quillmark {

CrtRand& ProgramRand() {
  static CrtRand generator;
  return generator;
}

}  // namespace quillmark
