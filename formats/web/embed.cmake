# SPDX-License-Identifier: GPL-2.0-or-later
# cmake -DNAME=kneecrush -DIN=kneecrush.wasm -DOUT=kneecrush.wasm.js -P embed.cmake
# Writes a classic script that adds the module's bytes, in base64, to
# window.maruvaneModules[NAME]: pages opened from disk may load scripts but
# not fetch files.
find_program(BASE64 base64 REQUIRED)
execute_process(COMMAND ${BASE64} -w 0 ${IN} OUTPUT_VARIABLE encoded RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "base64 ${IN} failed")
endif()
file(WRITE ${OUT}.new "// Generated from ${NAME}.wasm at build time.\n(self.maruvaneModules = self.maruvaneModules || {})[\"${NAME}\"] = \"${encoded}\";\n")
file(RENAME ${OUT}.new ${OUT})
