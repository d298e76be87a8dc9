# The digest of the headers whose layout or inline code liborvelControl.so compiles in: the
# host contracts (msgTransmit.h, httpClient.h, config.h, onlineClientConf.h, and the
# agent's singleton.h and confMsgHandler.h when the module took them), the utility headers
# (zulLogMessage.h, zulMutexUtil.h, zulStringUtil.h, zulFileUtil.h, zulGetTickClock.h) and
# the sandbox header. The orvelControl package records it for the headers the module was
# built against and compares a consumer's folders with it (ORVEL_CONSUMER_CONTRACT_DIR,
# ORVEL_CONSUMER_ZUL_INCLUDE_DIR). Included by the build (OrvelInstall.cmake) and installed
# beside the package's config file.
#
# Each header is named by its folder and file name: "contract/NAME" lies in the host
# contract folder, "zul/NAME" in the utility headers' folder. Its sum is the SHA-256 of the
# file; the digest is the SHA-256 of the lines "<sum>  <entry>\n", one per header in the
# recorded order.

# orvelControl_contract_paths(HEADERS CONTRACT_DIR ZUL_DIR OUT_PATHS): the file of each
# entry of HEADERS in the consumer's folders, in the same order.
function(orvelControl_contract_paths headers contract_dir zul_dir out_paths)
  set(paths "")
  foreach(entry IN LISTS headers)
    if(entry MATCHES "^contract/(.*)$")
      list(APPEND paths "${contract_dir}/${CMAKE_MATCH_1}")
    elseif(entry MATCHES "^zul/(.*)$")
      list(APPEND paths "${zul_dir}/${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "orvelControl: unknown contract header entry ${entry}")
    endif()
  endforeach()
  set(${out_paths} "${paths}" PARENT_SCOPE)
endfunction()

# orvelControl_contract_sums(HEADERS PATHS OUT_SUMS OUT_MISSING): the sum of each file of
# PATHS (the files of the entries HEADERS) into OUT_SUMS, as "ENTRY=SUM" items, and the
# files that do not exist into OUT_MISSING (empty when all do; theirs is no sum).
function(orvelControl_contract_sums headers paths out_sums out_missing)
  set(sums "")
  set(missing "")
  foreach(entry path IN ZIP_LISTS headers paths)
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      file(SHA256 "${path}" sum)
      list(APPEND sums "${entry}=${sum}")
    else()
      list(APPEND missing "${path}")
    endif()
  endforeach()
  set(${out_sums} "${sums}" PARENT_SCOPE)
  set(${out_missing} "${missing}" PARENT_SCOPE)
endfunction()

# orvelControl_contract_digest(SUMS OUT_DIGEST): the digest of the "ENTRY=SUM" items SUMS.
function(orvelControl_contract_digest sums out_digest)
  set(lines "")
  foreach(item IN LISTS sums)
    string(FIND "${item}" "=" split REVERSE)
    string(SUBSTRING "${item}" 0 ${split} entry)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${item}" ${split} -1 sum)
    string(APPEND lines "${sum}  ${entry}\n")
  endforeach()
  string(SHA256 digest "${lines}")
  set(${out_digest} "${digest}" PARENT_SCOPE)
endfunction()
