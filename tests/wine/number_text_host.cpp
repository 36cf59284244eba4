// The settings file's number conversion built with the DLL's compiler,
// flags and runtime: it must turn every text of the shared corpus into the
// very bits the native build produces, which the native tests check against
// the C library's strtod.
#include <cinttypes>
#include <cstdio>

#include "number_texts.h"

int main() {
    const uint64_t digest = numbertexts::Digest(numbertexts::AllTexts());
    if (digest != numbertexts::kExpectedDigest) {
        std::printf("number_text_host: digest 0x%016" PRIx64 ", expected 0x%016" PRIx64 "\n", digest,
                    numbertexts::kExpectedDigest);
        return 1;
    }
    std::printf("number_text_host: all checks passed\n");
    return 0;
}
