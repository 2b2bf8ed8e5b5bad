# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the
# build. Included before any target exists, so the whole tree is instrumented
# alike; a finding ends the process instead of scrolling past. The vptr check
# is left out: JavaScriptCore releases its own shared pointers through the
# libstdc++ code of the test program (the symbols interpose), and the check,
# unable to read the hidden run-time type of JavaScriptCore's objects, stops
# the process there.
option(QM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
