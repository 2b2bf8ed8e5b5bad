# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the
# build. Included before any target exists, so the whole tree is instrumented
# alike; a finding ends the process instead of scrolling past.
option(QM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
