# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of the same files: the program, its desktop entry, the hicolor icons
# of manifest/icons and the AppStream metainfo. tools/release packs the same
# tree into the per-user installer.
include(GNUInstallDirs)

set(tarvo_app_id com.oskvarin.tarvo)
set(tarvo_linux_dir ${PROJECT_SOURCE_DIR}/manifest/linux)

if(TARGET tarvo)
  install(TARGETS tarvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${tarvo_linux_dir}/${tarvo_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${tarvo_linux_dir}/${tarvo_app_id}.metainfo.xml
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
string(TIMESTAMP tarvo_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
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
