# A Debian package of the installed files (cpack -G DEB, or ./vimble.sh
# package). Its dependencies come from the libraries the program links,
# found by dpkg-shlibdeps, not from a list kept by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME internet-vimble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Internet Vimble developers")
set(CPACK_PACKAGE_CONTACT "The Internet Vimble developers <vimble@internetvimble.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps an Internet connection in use by pinging web servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Internet Vimble fetches the front page of a public web server at a fixed or\n"
    "random interval and shows whether and how fast the servers answer, with\n"
    "counts, response-time statistics and an icon in the notification area.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The history file goes through Qt SQL's SQLite driver, a plugin, which
# dpkg-shlibdeps does not see: named here, the found ones are added to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_STRIP_FILES ON)
include(CPack)
