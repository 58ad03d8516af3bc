# The Debian package, made by CPack from the install rules (packaging/CMakeLists.txt):
#   cpack --config build/CPackConfig.cmake -B build/package
# Included by the top-level CMakeLists.txt, where CPack must be read.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vespra)
set(CPACK_PACKAGE_VENDOR "vespra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VESPRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "electronic questionnaires for schools, with a results collector")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESPRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VESPRA_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link are found by dpkg-shlibdeps. What it cannot see: Qt's
# platform plugins, loaded at run time (without them no window opens), the Liberation faces
# every window is drawn in, and Qt's Russian texts (dialogs, menus) every program loads.
# xdg-open opens the report in the browser; without it the window says where the report is.
# The narrow face (Liberation Sans Narrow, for a closed list's long item) is in fonts-liberation
# up to version 1 (Debian 12) and in a package of its own from version 2 on (Debian 13).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation, fonts-liberation (<< 1:2) | fonts-liberation-sans-narrow, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A respondent (a parent, a teacher or a pupil) at a school workstation answers
an electronic questionnaire of the regional education system, one question a
page; each finished questionnaire is saved as one small results file. The
editions vespra-parent and vespra-student open one survey each, vespra-all
opens all 24. vespra-collect and the window vespra-results gather the results
files from many workstations into SQLite or PostgreSQL and export Excel, SPSS
and CSV tables and an HTML report.
.
Электронное анкетирование родителей, педагогов и обучающихся в системе
образования региона, со сбором результатов в базу данных, таблицы и отчет.")

include(CPack)
