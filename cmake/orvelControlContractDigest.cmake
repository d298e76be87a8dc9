# The digest of a folder of host contract headers, as the orvelControl package records it
# for the headers the module was built against and compares it with a consumer's
# (ORVEL_CONSUMER_CONTRACT_DIR). Included by the build (OrvelInstall.cmake) and installed
# beside the package's config file.
#
# The digest is the SHA-256 of the lines "<SHA-256 of the file>  <file name>\n", one per
# header in the order given: what `sha256sum` prints for the headers in that order, so
#   (cd DIR && sha256sum msgTransmit.h httpClient.h config.h onlineClientConf.h) | sha256sum
# gives it too.

# orvelControl_contract_digest(DIR HEADERS OUT_DIGEST OUT_MISSING): the digest of the
# headers HEADERS (a list of file names) in DIR into OUT_DIGEST, and the names of those that
# DIR lacks into OUT_MISSING (empty when it has them all).
function(orvelControl_contract_digest dir headers out_digest out_missing)
  set(lines "")
  set(missing "")
  foreach(header IN LISTS headers)
    if(EXISTS "${dir}/${header}")
      file(SHA256 "${dir}/${header}" sum)
      string(APPEND lines "${sum}  ${header}\n")
    else()
      list(APPEND missing "${header}")
    endif()
  endforeach()
  string(SHA256 digest "${lines}")
  set(${out_digest} "${digest}" PARENT_SCOPE)
  set(${out_missing} "${missing}" PARENT_SCOPE)
endfunction()
