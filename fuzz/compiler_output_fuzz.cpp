// What a script compiler printed: the port reads the identifiers it reports as undeclared and
// the message of its first error line.
#include "fuzz_targets.h"

#include "quillmoor/scripts/script_port.h"

namespace {

int run(const std::uint8_t* data, std::size_t size)
{
    const QString output =
        QString::fromLocal8Bit(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)quillmoor::undeclared_symbols(output);
    (void)quillmoor::compile_error_summary(output);
    return 0;
}

// Output of the real nwn_script_comp (its log lines on the error stream) and of nwnsc's form.
std::vector<std::string> real_outputs()
{
    return {
        "I [2026-12-16T06:37:57] 1 successful, 0 skipped, 0 errored\n",
        "F [2026-12-16T06:38:04] [1/1] /tmp/hm_compile_a1/main.nss: main.nss(3): ERROR: UNDEFINED IDENTIFIER "
        "(Undefined1) [8ms]\n",
        "F [2026-12-16T06:37:57] [1/1] work/main.nss: main.nss(3): ERROR: PARSING VARIABLE LIST [3ms]\n",
        "E [2026-12-16T06:37:58] Failed to resolve nothere.2009:not found: nothere.nss\n"
        "F [2026-12-16T06:37:58] [1/1] work/main.nss: main.nss(1): ERROR: FILE NOT FOUND [9ms]\n",
        "F [2026-12-16T06:38:05] [1/1] work/main.nss: main.nss(3): ERROR: VARIABLE DEFINED WITHOUT TYPE [<0ms]\n",
        "E [2026-12-16T06:37:58] Failed to resolve nwscript.2009:not found: nwscript.nss\n"
        "E [2026-12-16T06:37:58] Failed to resolve nwscript.2009:not found: nwscript.nss\n"
        "F [2026-12-16T06:37:58] [1/1] work/main.nss: main.nss(1): ERROR: FILE NOT FOUND [<0ms]\n",
        "I [2026-12-16T06:38:05] 0 successful, 1 skipped, 0 errored\n",
        "Compiling: main.nss\nCompilation aborted with errors\n"
        "main.nss(1): Error: NSC1020: Undeclared identifier \"A\"\n"
        "main.nss(1): Error: NSC1020: Undeclared identifier \"B\"\n",
        "failed to run compiler: timed out after 120 seconds",
    };
}

} // namespace

QUILLMOOR_FUZZ_TARGET(compiler_output, run, {}, {}, real_outputs);
