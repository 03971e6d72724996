# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of the same files: the program, its desktop entry, the hicolor icons
# of manifest/icons and the AppStream metainfo. tools/release packs the same
# tree into the per-user installer.
include(GNUInstallDirs)

set(tarvo_app_id com.oskvarin.tarvo)
set(tarvo_linux_dir ${PROJECT_SOURCE_DIR}/manifest/linux)

# The release's date, which the metainfo and the package's changelog carry:
# SOURCE_DATE_EPOCH when set (tools/release sets it to the release's time),
# else the time of the commit built, so that two builds of one tree make the
# same files whenever they are configured. string(TIMESTAMP) formats the
# time that SOURCE_DATE_EPOCH names.
set(tarvo_epoch_given "$ENV{SOURCE_DATE_EPOCH}")
if(tarvo_epoch_given STREQUAL "")
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE tarvo_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE tarvo_git_result ERROR_QUIET)
  if(NOT tarvo_git_result EQUAL 0)
    set(tarvo_release_epoch 0)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${tarvo_release_epoch}")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds, not \"$ENV{SOURCE_DATE_EPOCH}\"")
endif()
string(TIMESTAMP tarvo_release_date "%Y-%m-%d" UTC)
string(TIMESTAMP tarvo_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(tarvo_epoch_given STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

if(TARGET tarvo)
  install(TARGETS tarvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${tarvo_linux_dir}/${tarvo_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo names this version as its release.
configure_file(${tarvo_linux_dir}/${tarvo_app_id}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${tarvo_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${tarvo_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icons' sizes are those of the manifest's bundle list; the 256-pixel
# image serves both as 128 at scale 2 and as 256 for themes without scales.
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;128x128@2"
                      "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 folder)
  install(FILES ${PROJECT_SOURCE_DIR}/manifest/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps
          RENAME ${tarvo_app_id}.png)
endforeach()

# The copyright notice and the changelog a Debian package carries; the
# per-user installer leaves them out.
set(tarvo_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(WRITE ${tarvo_doc_dir}/changelog
     "tarvo (${TARVO_PROGRAM_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${TARVO_PROGRAM_VERSION}.\n\n"
     " -- Oskvarin <tarvo@oskvarin.com>  ${tarvo_changelog_date}\n")
execute_process(COMMAND gzip -9nf ${tarvo_doc_dir}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${tarvo_linux_dir}/copyright ${tarvo_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${TARVO_PROGRAM_VERSION})
set(CPACK_PACKAGE_VENDOR Oskvarin)
set(CPACK_PACKAGE_CONTACT "Oskvarin <tarvo@oskvarin.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion for League of Legends players")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvo lives in the tray beside the League client: it suggests champions and\n"
    "imports rune pages, summoner spells and item sets in champion select, shows\n"
    "the ten players at the loading screen, and keeps objective, camp and respawn\n"
    "timers in a transparent overlay over the game.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarvo.oskvarin.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack's defaults leave group-writable folders and no strip; Debian wants
# 0755 folders and stripped programs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
