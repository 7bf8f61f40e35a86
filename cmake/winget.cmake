# The setup's manifest for the Windows package manager (winget): the community repository's three
# YAML files, schema 1.6 (cmake/winget-manifest.py), beside the program. Nothing is published.
#
#   qrx2_winget_manifest(<target>)
#
# writes them right after the program is linked and signed, as part of the same build step, so
# that the hash they carry is the signed program's. A link that starts removes the previous ones
# first: a failed signing leaves no manifest of an earlier program behind.

# The version the setup announces to the update server, read where the program has it.
file(STRINGS ${PROJECT_SOURCE_DIR}/app/SetupSupport.h qrx2_version_line REGEX "BuiltInVersion\\[4\\]")
if(NOT qrx2_version_line MATCHES "{ *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+) *}")
  message(FATAL_ERROR "No BuiltInVersion in app/SetupSupport.h")
endif()
set(QRX2_SETUP_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/SetupSupport.h)

# winget finds an installed package by its "Apps & features" entry: these are the entry's key
# name and values as the setup writes them (app/AppsAndFeatures.cpp; test_setup compares them
# with a real run's entry).
set(QRX2_WINGET_IDENTIFIER Ostrel.OstrelBox2011)
set(QRX2_WINGET_PRODUCT_CODE OstrelBox2011)
set(QRX2_WINGET_NAME OstrelBox2011)
set(QRX2_WINGET_PUBLISHER Ostrel)

set(QRX2_DOWNLOAD_URL "" CACHE STRING
    "Address where this release's Install.exe is published (the winget manifest's InstallerUrl); empty: <QRX2_UPDATE_SERVER>/ostrel2011/<version>/Install.exe")
if(QRX2_DOWNLOAD_URL)
  set(qrx2_download_url ${QRX2_DOWNLOAD_URL})
else()
  set(qrx2_download_url ${QRX2_UPDATE_SERVER}/ostrel2011/${QRX2_SETUP_VERSION}/Install.exe)
endif()
if(NOT qrx2_download_url MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://.")
  message(FATAL_ERROR "QRX2_DOWNLOAD_URL must be an http or https address: ${qrx2_download_url}")
endif()

function(qrx2_winget_manifest target)
  set(script ${PROJECT_SOURCE_DIR}/cmake/winget-manifest.py)
  set(dir $<TARGET_FILE_DIR:${target}>)
  set(base ${dir}/${QRX2_WINGET_IDENTIFIER})
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E rm -f ${base}.yaml ${base}.locale.en-US.yaml ${base}.installer.yaml
    VERBATIM)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${script} --identifier ${QRX2_WINGET_IDENTIFIER}
            --version ${QRX2_SETUP_VERSION} --name ${QRX2_WINGET_NAME}
            --publisher ${QRX2_WINGET_PUBLISHER} --product-code ${QRX2_WINGET_PRODUCT_CODE}
            --url ${qrx2_download_url} $<TARGET_FILE:${target}>
    COMMENT "Writing the winget manifest of ${target}"
    VERBATIM)
  # A changed script writes the manifest again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
