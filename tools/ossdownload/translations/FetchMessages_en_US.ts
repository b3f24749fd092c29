<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>FetchMessages</name>
    <message>
        <source>The package does not exist in the storage.</source>
        <translation>The package does not exist in the storage.</translation>
    </message>
    <message>
        <source>The storage holds no bucket of this name.</source>
        <translation>The storage holds no bucket of this name.</translation>
    </message>
    <message>
        <source>The storage does not know the access key of this installation.</source>
        <translation>The storage does not know the access key of this installation.</translation>
    </message>
    <message>
        <source>The storage refused the access key secret of this installation.</source>
        <translation>The storage refused the access key secret of this installation.</translation>
    </message>
    <message>
        <source>The storage refused access to the package.</source>
        <translation>The storage refused access to the package.</translation>
    </message>
    <message>
        <source>The storage address of this installation is not an http or https address.</source>
        <translation>The storage address of this installation is not an http or https address.</translation>
    </message>
    <message>
        <source>The storage address lies outside the network this workstation may reach.</source>
        <translation>The storage address lies outside the network this workstation may reach.</translation>
    </message>
    <message>
        <source>The storage address, the bucket or the package name is not set.</source>
        <translation>The storage address, the bucket or the package name is not set.</translation>
    </message>
    <message>
        <source>The storage sent an answer that cannot be used.</source>
        <translation>The storage sent an answer that cannot be used.</translation>
    </message>
    <message>
        <source>The storage refused the request.</source>
        <translation>The storage refused the request.</translation>
    </message>
    <message>
        <source>The storage sent the request elsewhere.</source>
        <translation>The storage sent the request elsewhere.</translation>
    </message>
    <message>
        <source>The storage gave an unexpected answer.</source>
        <translation>The storage gave an unexpected answer.</translation>
    </message>
    <message>
        <source>The package could not be written to the target folder.</source>
        <translation>The package could not be written to the target folder.</translation>
    </message>
    <message>
        <source>There is not enough disk space for the package in the target folder.</source>
        <translation>There is not enough disk space for the package in the target folder.</translation>
    </message>
    <message>
        <source>The package was replaced in the storage during the download. Please try again.</source>
        <translation>The package was replaced in the storage during the download. Please try again.</translation>
    </message>
    <message>
        <source>Poor network</source>
        <translation>Poor network</translation>
    </message>
    <message>
        <source>The download failed (%1).</source>
        <translation>The download failed (%1).</translation>
    </message>
    <message>
        <source>The download did not finish within %1 seconds. Please check the network and try again.</source>
        <translation>The download did not finish within %1 seconds. Please check the network and try again.</translation>
    </message>
</context>
<context>
    <name>FetchWindow</name>
    <message>
        <source>Widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%p% (%1 of %2 KB)</source>
        <translation>%p% (%1 of %2 KB)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1 is damaged: its blocks do not match its header</source>
        <translation>%1 is damaged: its blocks do not match its header</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 gain template takes %5</source>
        <translation>%1 is %2 bytes long; a %3 × %4 gain template takes %5</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 defect template takes %5</source>
        <translation>%1 is %2 bytes long; a %3 × %4 defect template takes %5</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 cannot be read</source>
        <translation>%1 cannot be read</translation>
    </message>
    <message>
        <source>%1 is no gain template</source>
        <translation>%1 is no gain template</translation>
    </message>
    <message>
        <source>%1 is no defect template</source>
        <translation>%1 is no defect template</translation>
    </message>
    <message>
        <source>%1 holds a %2 × %3 template</source>
        <translation>%1 holds a %2 × %3 template</translation>
    </message>
    <message>
        <source>%1 holds %2 gain images</source>
        <translation>%1 holds %2 gain images</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is not above its base %3</source>
        <translation>%1 cannot correct an image: its level %2 is not above its base %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4</source>
        <translation>%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: it marks %2 of its %3 pixels as defective</source>
        <translation>%1 cannot correct an image: it marks %2 of its %3 pixels as defective</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>cannot read %1: %2</translation>
    </message>
    <message>
        <source>cannot copy %1 to %2: the target exists</source>
        <translation>cannot copy %1 to %2: the target exists</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>cannot make %1: %2</source>
        <translation>cannot make %1: %2</translation>
    </message>
    <message>
        <source>the new files were not complete</source>
        <translation>the new files were not complete</translation>
    </message>
    <message>
        <source>cannot move %1 to %2: %3</source>
        <translation>cannot move %1 to %2: %3</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>cannot replace %1: %2</translation>
    </message>
    <message>
        <source>no sensor model known for %1</source>
        <translation>no sensor model known for %1</translation>
    </message>
    <message>
        <source>%1 holds no %2 and %3</source>
        <translation>%1 holds no %2 and %3</translation>
    </message>
    <message>
        <source>Failed to open the update zip file.</source>
        <translation>Failed to open the update zip file.</translation>
    </message>
    <message>
        <source>Failed to decompress the update zip file.</source>
        <translation>Failed to decompress the update zip file.</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the update zip file: </source>
        <translation>Refused an unsafe path in the update zip file: </translation>
    </message>
    <message>
        <source>Refused a link in the update zip file: </source>
        <translation>Refused a link in the update zip file: </translation>
    </message>
    <message>
        <source>Refused the update zip file: it holds more than %1 entries.</source>
        <translation>Refused the update zip file: it holds more than %1 entries.</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>Refused the update zip file: %1 unpacks to %2 bytes, more than %3.</translation>
    </message>
    <message>
        <source>Refused the update zip file: its entries unpack to more than %1 bytes.</source>
        <translation>Refused the update zip file: its entries unpack to more than %1 bytes.</translation>
    </message>
    <message>
        <source>Refused the update zip file: it unpacks to more than %1 times its size.</source>
        <translation>Refused the update zip file: it unpacks to more than %1 times its size.</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 does not hold the %2 bytes its header declares.</source>
        <translation>Refused the update zip file: %1 does not hold the %2 bytes its header declares.</translation>
    </message>
    <message>
        <source>Failed to open the correction package.</source>
        <translation>Failed to open the correction package.</translation>
    </message>
    <message>
        <source>Failed to decompress the correction package.</source>
        <translation>Failed to decompress the correction package.</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the correction package: </source>
        <translation>Refused an unsafe path in the correction package: </translation>
    </message>
    <message>
        <source>Refused a link in the correction package: </source>
        <translation>Refused a link in the correction package: </translation>
    </message>
    <message>
        <source>Refused the correction package: it holds more than %1 entries.</source>
        <translation>Refused the correction package: it holds more than %1 entries.</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>Refused the correction package: %1 unpacks to %2 bytes, more than %3.</translation>
    </message>
    <message>
        <source>Refused the correction package: its entries unpack to more than %1 bytes.</source>
        <translation>Refused the correction package: its entries unpack to more than %1 bytes.</translation>
    </message>
    <message>
        <source>Refused the correction package: it unpacks to more than %1 times its size.</source>
        <translation>Refused the correction package: it unpacks to more than %1 times its size.</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 does not hold the %2 bytes its header declares.</source>
        <translation>Refused the correction package: %1 does not hold the %2 bytes its header declares.</translation>
    </message>
    <message>
        <source>Failed to decompress file: </source>
        <translation>Failed to decompress file: </translation>
    </message>
    <message>
        <source>Failed to decompress file to the path: </source>
        <translation>Failed to decompress file to the path: </translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is less than %3 above its base %4</source>
        <translation>%1 cannot correct an image: its level %2 is less than %3 above its base %4</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain</source>
        <translation>%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is far from its pixels&apos; median %3</source>
        <translation>%1 cannot correct an image: its level %2 is far from its pixels&apos; median %3</translation>
    </message>
    <message>
        <source>%1 was made on the sensor %2, not on the connected sensor %3</source>
        <translation>%1 was made on the sensor %2, not on the connected sensor %3</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>The download was successful. Please reconnect the device.</source>
        <translation>The download was successful. Please reconnect the device.</translation>
    </message>
    <message>
        <source>Unzip failed</source>
        <translation>Unzip failed</translation>
    </message>
    <message>
        <source>Poor network</source>
        <translation>Poor network</translation>
    </message>
    <message>
        <source>Path not set</source>
        <translation>Path not set</translation>
    </message>
</context>
</TS>
