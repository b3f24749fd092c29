#!/bin/sh
# Makes the installer's setup archive: the configuration file, a small driver package per system,
# stub driver tools and service programs and the uninstaller, packed with 7z (LZMA, BCJ2, solid).
# Usage: make-setup-archive.sh OUTPUT UNINSTALL_PROGRAM SOURCE_DIR WORK_DIR
set -eu
out=$1 uninstall=$2 src=$3 work=$4
rm -rf "$work"
tree="$work/SetupFiles"
mkdir -p "$tree/ConfigFile" "$tree/DriverTool/x86" "$tree/DriverTool/x64" "$tree/AutoInstSvc" "$tree/Uninst"
cp "$src/FilesModifyConfig.ini" "$tree/ConfigFile/FilesModifyConfig.ini"
for system in WinXP WinX64 Win7X86 Win7X64 Win10X86 Win10X64; do
  pkg="$tree/Driver/QlnAdapter/Driver/$system"
  mkdir -p "$pkg"
  printf '; driver package for %s\r\n[Version]\r\nSignature="$Windows NT$"\r\n' "$system" > "$pkg/qlnadapter.inf"
  printf 'stub driver image %s\n' "$system" > "$pkg/qlnadapter.sys"
  printf 'stub catalogue %s\n' "$system" > "$pkg/qlnadapter.cat"
done
stub() {
  cp "$src/stub-tool.sh" "$1"
  chmod 755 "$1"
}
stub "$tree/DriverTool/x86/WifiAutoInstallDriver"
stub "$tree/DriverTool/x64/WifiAutoInstallDriver64"
stub "$tree/DriverTool/x86/RaInst"
stub "$tree/DriverTool/x64/RaInst64"
printf 'tool support library\n' > "$tree/DriverTool/x86/toolsupport.dat"
printf 'tool support library\n' > "$tree/DriverTool/x64/toolsupport.dat"
stub "$tree/AutoInstSvc/WifiAutoInstallSrv"
stub "$tree/AutoInstSvc/RaAutoInstSrv"
cp "$uninstall" "$tree/Uninst/Uninstall"
chmod 755 "$tree/Uninst/Uninstall"
rm -f "$out"
(cd "$work" && 7z a -t7z -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3 -ms=on \
   SetupFiles.7z SetupFiles > /dev/null)
mv "$work/SetupFiles.7z" "$out"
