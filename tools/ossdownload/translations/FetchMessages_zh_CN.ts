<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>FetchMessages</name>
    <message>
        <source>The package does not exist in the storage.</source>
        <translation>存储中没有该数据包。</translation>
    </message>
    <message>
        <source>The storage holds no bucket of this name.</source>
        <translation>存储中没有该名称的存储桶。</translation>
    </message>
    <message>
        <source>The storage does not know the access key of this installation.</source>
        <translation>存储不认识本机安装所用的访问密钥。</translation>
    </message>
    <message>
        <source>The storage refused the access key secret of this installation.</source>
        <translation>存储拒绝了本机安装所用的访问密钥密码。</translation>
    </message>
    <message>
        <source>The storage refused access to the package.</source>
        <translation>存储拒绝访问该数据包。</translation>
    </message>
    <message>
        <source>The storage address of this installation is not an http or https address.</source>
        <translation>本机安装的存储地址不是 http 或 https 地址。</translation>
    </message>
    <message>
        <source>The storage address lies outside the network this workstation may reach.</source>
        <translation>存储地址不在本工作站允许访问的网络内。</translation>
    </message>
    <message>
        <source>The storage address, the bucket or the package name is not set.</source>
        <translation>未设置存储地址、存储桶或数据包名称。</translation>
    </message>
    <message>
        <source>The storage sent an answer that cannot be used.</source>
        <translation>存储返回的应答无法使用。</translation>
    </message>
    <message>
        <source>The storage refused the request.</source>
        <translation>存储拒绝了该请求。</translation>
    </message>
    <message>
        <source>The storage sent the request elsewhere.</source>
        <translation>存储将请求转向了别处。</translation>
    </message>
    <message>
        <source>The storage gave an unexpected answer.</source>
        <translation>存储返回了意外的应答。</translation>
    </message>
    <message>
        <source>The package could not be written to the target folder.</source>
        <translation>无法将数据包写入目标文件夹。</translation>
    </message>
    <message>
        <source>There is not enough disk space for the package in the target folder.</source>
        <translation>目标文件夹所在磁盘空间不足，无法保存数据包。</translation>
    </message>
    <message>
        <source>The package was replaced in the storage during the download. Please try again.</source>
        <translation>下载期间存储中的数据包已被替换，请重试。</translation>
    </message>
    <message>
        <source>Poor network</source>
        <translation>网络不佳</translation>
    </message>
    <message>
        <source>The download failed (%1).</source>
        <translation>下载失败（%1）。</translation>
    </message>
</context>
<context>
    <name>FetchWindow</name>
    <message>
        <source>Widget</source>
        <translation>下载</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>The download was successful. Please reconnect the device.</source>
        <translation>下载成功，请重新连接设备。</translation>
    </message>
    <message>
        <source>Unzip failed</source>
        <translation>解压失败</translation>
    </message>
    <message>
        <source>Poor network</source>
        <translation>网络不佳</translation>
    </message>
    <message>
        <source>Path not set</source>
        <translation>未设置路径</translation>
    </message>
</context>
</TS>
