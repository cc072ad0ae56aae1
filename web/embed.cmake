# Lays out slipkit.html: the page's template with its style, its script, the
# worker's script and the module (base64) put in place, so that the page needs
# no other file. Run with -P and -D wasm=... -D source_dir=... -D base64=...
# -D out=...
file(READ "${source_dir}/page.html" page)
file(READ "${source_dir}/page.css" style)
# The page's scripts, one script in this order: its pure helpers first
# (whose "use strict" then holds for all).
set(script "")
foreach(part page_words page_controls page_workers page_drawing page_furniture page_files page_layout)
  file(READ "${source_dir}/${part}.js" text)
  string(APPEND script "${text}\n")
endforeach()
file(READ "${source_dir}/slipkit_module.js" module_script)
file(READ "${source_dir}/worker.js" worker_script)
execute_process(COMMAND "${base64}" -w 0 "${wasm}"
  OUTPUT_VARIABLE wasm_base64 RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 could not encode ${wasm}")
endif()

# The texts go inside <style> and <script> elements, which only their own
# end tag (or a comment opening, in a script) can cut short.
foreach(part style script module_script worker_script)
  string(TOLOWER "${${part}}" lowered)
  foreach(bad "</style" "</script" "<!--")
    string(FIND "${lowered}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${part} holds \"${bad}\", which would end its element early")
    endif()
  endforeach()
endforeach()

string(REPLACE "@PAGE_CSS@" "${style}" page "${page}")
string(REPLACE "@PAGE_JS@" "${script}" page "${page}")
# The workers share the page's pure helpers (the signed view's colours).
file(READ "${source_dir}/page_words.js" words_script)
string(REPLACE "@WORKER_JS@" "${module_script}\n${words_script}\n${worker_script}" page "${page}")
string(REPLACE "@MODULE_WASM@" "${wasm_base64}" page "${page}")
file(WRITE "${out}" "${page}")
