# Script mode: writes the page's service worker with the site's version and
# the files it keeps.
#   cmake -DSITE=<build dir> -DFILES=<a;b;...> -DTEMPLATE=<brimora-sw.js>
#         -DOUTPUT=<file> -P ServiceWorker.cmake
# The version is a hash of the files' contents, so every build that changes
# any of them is a new worker with a cache of its own.
set(_hashes "")
set(_list "")
foreach(file IN LISTS FILES)
  if(file STREQUAL "./")
    set(_path ${SITE}/index.html)
  else()
    set(_path ${SITE}/${file})
  endif()
  if(NOT EXISTS ${_path})
    message(FATAL_ERROR "ServiceWorker.cmake: ${_path} is missing")
  endif()
  file(SHA256 ${_path} _hash)
  string(APPEND _hashes "${file} ${_hash}\n")
  if(_list)
    string(APPEND _list ", ")
  endif()
  string(APPEND _list "'${file}'")
endforeach()
string(SHA256 _version "${_hashes}")
string(SUBSTRING ${_version} 0 16 BRIMORA_SITE_VERSION)
set(BRIMORA_SITE_FILES "${_list}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
