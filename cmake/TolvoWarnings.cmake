# Warnings are errors in project code. The framework's module sources compile
# inside the plug-in target, which therefore sets these flags on its own source
# files only instead of linking this.
add_library(tolvo_warnings INTERFACE)
target_compile_options(tolvo_warnings INTERFACE -Wall -Wextra -Werror)
