# Warnings are errors in project code. Framework code is built through its own
# targets and never sees these flags.
add_library(tolvo_warnings INTERFACE)
target_compile_options(tolvo_warnings INTERFACE -Wall -Wextra -Werror)
