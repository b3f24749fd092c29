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
</context>
<context>
    <name>FetchWindow</name>
    <message>
        <source>Widget</source>
        <translation type="unfinished"></translation>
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
