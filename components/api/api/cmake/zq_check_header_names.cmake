# Every ZQ_API_ name the public header mentions is declared by it (as an export, a type or a
# macro), so that its comments never point a host to a function that does not exist.
file(READ ${HEADER} text)
string(REGEX MATCHALL "ZQ_API_[A-Za-z0-9_]+" names "${text}")
list(REMOVE_DUPLICATES names)
set(undeclared)
foreach(name IN LISTS names)
  if(NOT text MATCHES "ZQ_API_EXPORT[^;(]*[ *]${name}\\(" AND
     NOT text MATCHES "#(define|ifndef|if defined\\()[ ]*${name}" AND
     NOT text MATCHES "typedef [^;]* ${name};" AND
     NOT text MATCHES "defined\\(${name}\\)")
    list(APPEND undeclared ${name})
  endif()
endforeach()
if(undeclared)
  message(FATAL_ERROR "named in ${HEADER} but not declared there: ${undeclared}")
endif()
