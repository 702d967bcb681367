# The metering pass, through opt and clang, checked with FileCheck.
import lit.formats

config.name = "kelp-metering"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".ll", ".cpp"]
config.excludes = ["Inputs"]
config.test_source_root = config.kelp_lit_source_dir
config.test_exec_root = config.kelp_lit_binary_dir

# Every run verifies the module after each pass.
config.substitutions.append(
    ("%opt", f"{config.kelp_opt} -load-pass-plugin={config.kelp_pass} -verify-each"))
config.substitutions.append(
    ("%clang", f"{config.kelp_clang} -fpass-plugin={config.kelp_pass} -std=c++20 -fPIC -S -emit-llvm"))
config.substitutions.append(("%cxx", f"{config.kelp_clang} -std=c++20"))
# clang's release driver turns its verifier off: its output goes through opt's.
config.substitutions.append(("%verify", f"{config.kelp_opt} -passes=verify -S"))
config.substitutions.append(("FileCheck", config.kelp_filecheck))
config.substitutions.append(("%not", config.kelp_not))
