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
    <message>
        <source>The download did not finish within %1 seconds. Please check the network and try again.</source>
        <translation>下载未能在 %1 秒内完成，请检查网络后重试。</translation>
    </message>
</context>
<context>
    <name>FetchWindow</name>
    <message>
        <source>Widget</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>%p% (%1 of %2 KB)</source>
        <translation>%p%（%1 / %2 KB）</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1 is damaged: its blocks do not match its header</source>
        <translation>%1 已损坏：数据块与文件头不符</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 gain template takes %5</source>
        <translation>%1 长 %2 字节；%3 × %4 的增益模板需要 %5 字节</translation>
    </message>
    <message>
        <source>%1 is %2 bytes long; a %3 × %4 defect template takes %5</source>
        <translation>%1 长 %2 字节；%3 × %4 的坏点模板需要 %5 字节</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 cannot be read</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>%1 is no gain template</source>
        <translation>%1 不是增益模板</translation>
    </message>
    <message>
        <source>%1 is no defect template</source>
        <translation>%1 不是坏点模板</translation>
    </message>
    <message>
        <source>%1 holds a %2 × %3 template</source>
        <translation>%1 是 %2 × %3 的模板</translation>
    </message>
    <message>
        <source>%1 holds %2 gain images</source>
        <translation>%1 含有 %2 幅增益图像</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is not above its base %3</source>
        <translation>%1 无法校正图像：其灰度级 %2 不高于其基准 %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个不高于其基准 %4</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: it marks %2 of its %3 pixels as defective</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个被标为坏点</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot copy %1 to %2: the target exists</source>
        <translation>无法将 %1 复制到 %2：目标已存在</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot make %1: %2</source>
        <translation>无法创建 %1：%2</translation>
    </message>
    <message>
        <source>the new files were not complete</source>
        <translation>新文件不完整</translation>
    </message>
    <message>
        <source>cannot move %1 to %2: %3</source>
        <translation>无法将 %1 移动到 %2：%3</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>无法替换 %1：%2</translation>
    </message>
    <message>
        <source>no sensor model known for %1</source>
        <translation>%1 中没有已知的传感器型号</translation>
    </message>
    <message>
        <source>%1 holds no %2 and %3</source>
        <translation>%1 中没有 %2 和 %3</translation>
    </message>
    <message>
        <source>Failed to open the update zip file.</source>
        <translation>无法打开更新压缩包。</translation>
    </message>
    <message>
        <source>Failed to decompress the update zip file.</source>
        <translation>无法解压更新压缩包。</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the update zip file: </source>
        <translation>更新压缩包中含有不安全的路径，已拒绝：</translation>
    </message>
    <message>
        <source>Refused a link in the update zip file: </source>
        <translation>更新压缩包中含有链接，已拒绝：</translation>
    </message>
    <message>
        <source>Refused the update zip file: it holds more than %1 entries.</source>
        <translation>已拒绝更新压缩包：条目超过 %1 个。</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>已拒绝更新压缩包：%1 解压后为 %2 字节，超过 %3。</translation>
    </message>
    <message>
        <source>Refused the update zip file: its entries unpack to more than %1 bytes.</source>
        <translation>已拒绝更新压缩包：解压后总大小超过 %1 字节。</translation>
    </message>
    <message>
        <source>Refused the update zip file: it unpacks to more than %1 times its size.</source>
        <translation>已拒绝更新压缩包：解压后超过其大小的 %1 倍。</translation>
    </message>
    <message>
        <source>Refused the update zip file: %1 does not hold the %2 bytes its header declares.</source>
        <translation>已拒绝更新压缩包：%1 的内容与文件头声明的 %2 字节不符。</translation>
    </message>
    <message>
        <source>Failed to open the correction package.</source>
        <translation>无法打开校正文件包。</translation>
    </message>
    <message>
        <source>Failed to decompress the correction package.</source>
        <translation>无法解压校正文件包。</translation>
    </message>
    <message>
        <source>Refused an unsafe path in the correction package: </source>
        <translation>校正文件包中含有不安全的路径，已拒绝：</translation>
    </message>
    <message>
        <source>Refused a link in the correction package: </source>
        <translation>校正文件包中含有链接，已拒绝：</translation>
    </message>
    <message>
        <source>Refused the correction package: it holds more than %1 entries.</source>
        <translation>已拒绝校正文件包：条目超过 %1 个。</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 unpacks to %2 bytes, more than %3.</source>
        <translation>已拒绝校正文件包：%1 解压后为 %2 字节，超过 %3。</translation>
    </message>
    <message>
        <source>Refused the correction package: its entries unpack to more than %1 bytes.</source>
        <translation>已拒绝校正文件包：解压后总大小超过 %1 字节。</translation>
    </message>
    <message>
        <source>Refused the correction package: it unpacks to more than %1 times its size.</source>
        <translation>已拒绝校正文件包：解压后超过其大小的 %1 倍。</translation>
    </message>
    <message>
        <source>Refused the correction package: %1 does not hold the %2 bytes its header declares.</source>
        <translation>已拒绝校正文件包：%1 的内容与文件头声明的 %2 字节不符。</translation>
    </message>
    <message>
        <source>Failed to decompress file: </source>
        <translation>无法解压文件：</translation>
    </message>
    <message>
        <source>Failed to decompress file to the path: </source>
        <translation>无法解压文件到路径：</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is less than %3 above its base %4</source>
        <translation>%1 无法校正图像：其灰度级 %2 比其基准 %4 高出不到 %3</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain</source>
        <translation>%1 无法校正图像：其 %3 个像素中有 %2 个超出其增益中位数的 80 % 至 125 %</translation>
    </message>
    <message>
        <source>%1 cannot correct an image: its level %2 is far from its pixels&apos; median %3</source>
        <translation>%1 无法校正图像：其灰度级 %2 远离其像素的中位数 %3</translation>
    </message>
    <message>
        <source>%1 was made on the sensor %2, not on the connected sensor %3</source>
        <translation>%1 是在传感器 %2 上制作的，不是在所连接的传感器 %3 上</translation>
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
