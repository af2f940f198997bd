# The Debian packages: one per program, since the sender and the receiver usually sit on
# different computers. `bash scripts/package.sh` makes them from a Release build.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vesprad corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vesprad and Corvane developers")
set(CPACK_PACKAGE_CONTACT "${VC_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VC_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from the binaries; the linker cannot see the platform plugins that draw
# the windows, the font with the captions' Chinese glyphs, or the toolkit's Chinese dialogs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei, qt6-translations-l10n")
# Vesprad announces itself on the LAN through Avahi, and Corvane lists the senders it finds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS avahi-daemon)

set(CPACK_DEBIAN_VESPRAD_PACKAGE_NAME vesprad)
set(CPACK_DEBIAN_VESPRAD_DESCRIPTION "send one file over TCP to a receiver on the network
Vesprad is the sending half of a pair of desktop programs that copy one
file at a time over a TCP connection. Its window is in Chinese only. It
listens on port 19730 (设置端口, Set port, moves it until the program
ends), shows where receivers can reach it, and announces itself on the
local network through Avahi. Corvane, the receiver, connects to it; the
sender's user picks a file with 浏览 (Browse) and presses 发送 (Send), and
the file travels in acknowledged chunks while both windows show its size
and progress.
.
The connection has no authentication, no encryption and no checksum: use
the program only on networks you trust.")

set(CPACK_DEBIAN_CORVANE_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_CORVANE_DESCRIPTION "receive files over TCP from a sender on the network
Corvane is the receiving half of a pair of desktop programs that copy one
file at a time over a TCP connection. Its window is in Chinese only. Its
user enters the address and port of Vesprad, the sender, in 服务端IP
(Server IP) and 端口 (Port), or picks one of the senders found on the
local network through Avahi, and presses 连接 (Connect). When the
sender's user presses 发送 (Send), Corvane asks where to save the file and
writes to a temporary file until the transfer is complete. 断开
(Disconnect) ends the connection for the rest of the program.
.
The connection has no authentication, no encryption and no checksum: use
the program only on networks you trust.")

include(CPack)
