# Authenticode signing of the Windows programs, with osslsigncode. Without a certificate the
# build signs nothing. Windows shows the signer as the publisher when the elevated setup asks
# for permission; unsigned, it says "Unknown publisher" and SmartScreen warns.
#
#   qrx2_sign_executable(<target>)
#
# signs the target's program in place right after it is linked, as part of the same build step:
# whatever uses the program afterwards (a resource that embeds it, a test that runs it) gets the
# signed file. A failed signing fails the build and leaves no program behind.

set(QRX2_SIGN_CERTS "" CACHE FILEPATH
    "PEM certificate chain (signing certificate first) for Authenticode; empty: nothing is signed")
set(QRX2_SIGN_KEY "" CACHE FILEPATH "PEM private key of QRX2_SIGN_CERTS")
set(QRX2_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file holding the signing certificate, its chain and key (instead of QRX2_SIGN_CERTS and QRX2_SIGN_KEY)")
set(QRX2_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the signing key's passphrase")
set(QRX2_SIGN_PASSWORD_ENV "" CACHE STRING
    "Name of an environment variable that holds the signing key's passphrase at build time")
set(QRX2_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping server; empty: the signature carries no time stamp")
set(QRX2_SIGN_DESCRIPTION "OstrelBox2011 Setup" CACHE STRING
    "Program name in the signature (Windows shows it when it asks for elevation)")
set(QRX2_SIGN_URL "" CACHE STRING "Web address in the signature; empty: none")

set(qrx2_sign_args)
set(qrx2_sign_inputs)
if(QRX2_SIGN_PKCS12 AND (QRX2_SIGN_CERTS OR QRX2_SIGN_KEY))
  message(FATAL_ERROR "Set either QRX2_SIGN_PKCS12 or QRX2_SIGN_CERTS with QRX2_SIGN_KEY, not both")
elseif(QRX2_SIGN_PKCS12)
  set(qrx2_sign_inputs ${QRX2_SIGN_PKCS12})
  list(APPEND qrx2_sign_args --pkcs12 ${QRX2_SIGN_PKCS12})
elseif(QRX2_SIGN_CERTS AND QRX2_SIGN_KEY)
  set(qrx2_sign_inputs ${QRX2_SIGN_CERTS} ${QRX2_SIGN_KEY})
  list(APPEND qrx2_sign_args --certs ${QRX2_SIGN_CERTS} --key ${QRX2_SIGN_KEY})
elseif(QRX2_SIGN_CERTS OR QRX2_SIGN_KEY)
  message(FATAL_ERROR "QRX2_SIGN_CERTS and QRX2_SIGN_KEY go together")
endif()

if(qrx2_sign_inputs)
  foreach(file ${qrx2_sign_inputs} ${QRX2_SIGN_PASSWORD_FILE})
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Signing: ${file} does not exist")
    endif()
  endforeach()
  if(QRX2_SIGN_PASSWORD_FILE AND QRX2_SIGN_PASSWORD_ENV)
    message(FATAL_ERROR "Set either QRX2_SIGN_PASSWORD_FILE or QRX2_SIGN_PASSWORD_ENV, not both")
  elseif(QRX2_SIGN_PASSWORD_FILE)
    list(APPEND qrx2_sign_args --pass-file ${QRX2_SIGN_PASSWORD_FILE})
  elseif(QRX2_SIGN_PASSWORD_ENV)
    if(NOT QRX2_SIGN_PASSWORD_ENV MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "QRX2_SIGN_PASSWORD_ENV names an environment variable, not a passphrase")
    endif()
    list(APPEND qrx2_sign_args --pass-env ${QRX2_SIGN_PASSWORD_ENV})
  endif()
  if(QRX2_SIGN_TIMESTAMP_URL)
    list(APPEND qrx2_sign_args --timestamp ${QRX2_SIGN_TIMESTAMP_URL})
  endif()
  if(QRX2_SIGN_DESCRIPTION)
    list(APPEND qrx2_sign_args --description ${QRX2_SIGN_DESCRIPTION})
  endif()
  if(QRX2_SIGN_URL)
    list(APPEND qrx2_sign_args --url ${QRX2_SIGN_URL})
  endif()
  find_program(QRX2_OSSLSIGNCODE osslsigncode REQUIRED)
  find_program(QRX2_BASH bash REQUIRED)
  find_program(QRX2_SETSID setsid REQUIRED)
  if(QRX2_SIGN_TIMESTAMP_URL)
    set(stamp "time stamps from ${QRX2_SIGN_TIMESTAMP_URL}")
  else()
    set(stamp "no time stamp")
  endif()
  message(STATUS "Signing the setup's programs (Authenticode, SHA-256) with ${qrx2_sign_inputs}; ${stamp}")
else()
  message(STATUS "No signing certificate (QRX2_SIGN_CERTS or QRX2_SIGN_PKCS12): programs are not signed")
endif()

function(qrx2_sign_executable target)
  if(NOT qrx2_sign_inputs)
    return()
  endif()
  set(script ${PROJECT_SOURCE_DIR}/cmake/authenticode-sign.sh)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QRX2_OSSLSIGNCODE=${QRX2_OSSLSIGNCODE}
            ${QRX2_BASH} ${script} ${qrx2_sign_args} $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
  # A new certificate or key signs the program again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${qrx2_sign_inputs} ${script})
endfunction()
