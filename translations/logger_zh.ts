<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>DatabaseText</name>
    <message>
        <source>电能档案未更新：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电能档案恢复更新：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>锁文件被删除或替换，已重新锁定：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>锁文件 %1 被换成了别的文件（%2），数据库本身仍由本程序锁定，继续记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库文件被删除或替换，已锁定新文件：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库文件 %1 无法锁定（%2），暂不记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>另一个程序已接管数据库 %1，本程序停止记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不是文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件夹不可写：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库无法打开：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库只读：样本未保存</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不是样本数据库：%1（未改动）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不是数据库文件：%1（未改动）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库损坏：%1（未改动）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库被其他程序锁定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据库写入失败：样本未保存</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>time,id,voltage (V),current (A),power (W),energy 1 (kWh),energy 2 (kWh),output 1 (mA),output 2 (mA),energy count</source>
        <translation>时间,编号,电压,电流,功率,累积电能1,累积电能2,变送输出1,变送输出2,电能累积次数</translation>
    </message>
    <message>
        <source>no samples between %1 and %2; </source>
        <translation>%1 至 %2 之间没有样本；</translation>
    </message>
    <message>
        <source>no samples from %1 on; </source>
        <translation>%1 起没有样本；</translation>
    </message>
    <message>
        <source>no samples up to %1; </source>
        <translation>%1 前没有样本；</translation>
    </message>
    <message>
        <source>%1 holds %2 to %3</source>
        <translation>%1 存有 %2 至 %3 的样本</translation>
    </message>
    <message>
        <source>%1 holds no samples</source>
        <translation>%1 中没有样本</translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-logger: %1</source>
        <translation>vx7310：无法启动 vx7310-logger：%1</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>not a readable file</source>
        <translation>不是可读的文件</translation>
    </message>
    <message>
        <source>not a sample database</source>
        <translation>不是样本数据库</translation>
    </message>
    <message>
        <source>--from is later than --to</source>
        <translation>--from 晚于 --to</translation>
    </message>
    <message>
        <source>no sample database at %1</source>
        <translation>%1 处没有样本数据库</translation>
    </message>
    <message>
        <source>cannot read the sample database %1: %2</source>
        <translation>无法读取样本数据库 %1：%2</translation>
    </message>
    <message>
        <source>writing %1 failed</source>
        <translation>写入 %1 失败</translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-logger: %s
</source>
        <translation>vx7310：无法启动 vx7310-logger：%s
</translation>
    </message>
    <message>
        <source>vx7310: the window program is not installed (Debian package vx7310); without it vx7310 --headless, --scan, --report and --export-csv work
</source>
        <translation>vx7310：窗口程序未安装（Debian 软件包 vx7310）；没有它，vx7310 --headless、--scan、--report 和 --export-csv 照常可用
</translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-window: %s
</source>
        <translation>vx7310：无法启动 vx7310-window：%s
</translation>
    </message>
    <message>
        <source>%1 is a symbolic link; the export writes only a regular file</source>
        <translation>%1 是符号链接；导出只写普通文件</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 不是普通文件</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>no free temporary name beside it</source>
        <translation>旁边没有可用的临时文件名</translation>
    </message>
    <message>
        <source>vx7310: %1</source>
        <translation>vx7310：%1</translation>
    </message>
</context>
<context>
    <name>ExportCsv</name>
    <message>
        <source>--from is later than --to</source>
        <translation>--from 晚于 --to</translation>
    </message>
    <message>
        <source>no sample database at %1</source>
        <translation>%1 处没有样本数据库</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>无法写入标准输出</translation>
    </message>
    <message>
        <source>cannot read the sample database %1: %2</source>
        <translation>无法读取样本数据库 %1：%2</translation>
    </message>
    <message>
        <source>writing %1 failed</source>
        <translation>写入 %1 失败</translation>
    </message>
</context>
<context>
    <name>HeadlessOptions</name>
    <message>
        <source>&apos;%1&apos; is not 4800, 9600 or 19200</source>
        <translation>“%1”不是 4800、9600 或 19200</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not none, odd or even</source>
        <translation>“%1”不是 none、odd 或 even</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a slave address from 1 to 247</source>
        <translation>“%1”不是 1 至 247 的从站地址</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time from %2 to %3 ms</source>
        <translation>“%1”不是 %2 至 %3 ms 的时间</translation>
    </message>
    <message>
        <source>no device given</source>
        <translation>未给出设备</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not tcp://HOST:PORT</source>
        <translation>“%1”不是 tcp://HOST:PORT</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a device name</source>
        <translation>“%1”不是设备名</translation>
    </message>
    <message>
        <source>is a folder, not a configuration file</source>
        <translation>是文件夹，不是配置文件</translation>
    </message>
    <message>
        <source>is a FIFO, not a configuration file</source>
        <translation>是 FIFO，不是配置文件</translation>
    </message>
    <message>
        <source>is a device, not a configuration file</source>
        <translation>是设备，不是配置文件</translation>
    </message>
    <message>
        <source>is a socket, not a configuration file</source>
        <translation>是套接字，不是配置文件</translation>
    </message>
    <message>
        <source>is not a regular file, not a configuration file</source>
        <translation>不是普通文件，不是配置文件</translation>
    </message>
    <message>
        <source>cannot read the configuration file: %1</source>
        <translation>无法读取配置文件：%1</translation>
    </message>
    <message>
        <source>not a configuration file (larger than 64 KiB)</source>
        <translation>不是配置文件（大于 64 KiB）</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a folder, not a database file</source>
        <translation>“%1”是文件夹，不是数据库文件</translation>
    </message>
    <message>
        <source>a named meter&apos;s database is database = in its own section</source>
        <translation>命名仪表的数据库写在它自己一节的 database = 中</translation>
    </message>
    <message>
        <source>not UTF-8 text</source>
        <translation>不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>unknown section [%1] (known: [line], [meter NAME], [meter], [database], [mqtt], [http], [share], [logger])</source>
        <translation>未知的节 [%1]（已知：[line]、[meter NAME]、[meter]、[database]、[mqtt]、[http]、[share]、[logger]）</translation>
    </message>
    <message>
        <source>[%1] takes no name</source>
        <translation>[%1] 不带名称</translation>
    </message>
    <message>
        <source>[meter %1]: not a meter name (%2)</source>
        <translation>[meter %1]：不是仪表名（%2）</translation>
    </message>
    <message>
        <source>[%1]: section given twice (first on line %2%3)</source>
        <translation>[%1]：节出现两次（首次在第 %2 行%3）</translation>
    </message>
    <message>
        <source>; names are compared without case</source>
        <translation>；名称比较不分大小写</translation>
    </message>
    <message>
        <source>[meter]: the one-meter section does not go with [line] and [meter NAME] (line %1)</source>
        <translation>[meter]：单表的节不能与 [line] 和 [meter NAME] 同用（第 %1 行）</translation>
    </message>
    <message>
        <source>[%1]: does not go with the one-meter [meter] section (line %2)</source>
        <translation>[%1]：不能与单表的 [meter] 节同用（第 %2 行）</translation>
    </message>
    <message>
        <source>[%1]: does not go with [database] file (line %2): %3</source>
        <translation>[%1]：不能与 [database] file 同用（第 %2 行）：%3</translation>
    </message>
    <message>
        <source>key %1 outside of a section</source>
        <translation>键 %1 不在任何节中</translation>
    </message>
    <message>
        <source> (the line&apos;s device, baud and parity go in [line])</source>
        <translation>（线路的 device、baud 和 parity 写在 [line] 中）</translation>
    </message>
    <message>
        <source>: unknown key</source>
        <translation>：未知的键</translation>
    </message>
    <message>
        <source>: given twice</source>
        <translation>：出现两次</translation>
    </message>
    <message>
        <source>: the value holds a control character</source>
        <translation>：值中含控制字符</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: on or off</source>
        <translation>“%1”：应为 on 或 off</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: none or setup</source>
        <translation>“%1”：应为 none 或 setup</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: zh or en</source>
        <translation>“%1”：应为 zh 或 en</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: not a line name (%2)</source>
        <translation>“%1”：不是线路名（%2）</translation>
    </message>
    <message>
        <source>no file name given</source>
        <translation>未给出文件名</translation>
    </message>
    <message>
        <source>does not go with [line] and [meter NAME] (line %1): %2</source>
        <translation>不能与 [line] 和 [meter NAME] 同用（第 %1 行）：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: %2 (a topic prefix, or off)</source>
        <translation>“%1”：%2（应为主题前缀或 off）</translation>
    </message>
    <message>
        <source>[share]: a share is of a line of named meters ([line] and [meter NAME])</source>
        <translation>[share]：共享只用于命名仪表的线路（[line] 和 [meter NAME]）</translation>
    </message>
    <message>
        <source> slave: missing (each meter on the line needs its address)</source>
        <translation> slave：缺失（线路上每台仪表都需要地址）</translation>
    </message>
    <message>
        <source> slave: %1 is also the slave of %2</source>
        <translation> slave：%1 也是 %2 的从站地址</translation>
    </message>
    <message>
        <source> database: &apos;%1&apos; is also the database of %2</source>
        <translation> database：“%1”也是 %2 的数据库</translation>
    </message>
    <message>
        <source>[meter %1] database: &apos;%2&apos; is also the database of [meter %3] (line %4)</source>
        <translation>[meter %1] database：“%2”也是 [meter %3] 的数据库（第 %4 行）</translation>
    </message>
    <message>
        <source>VX7310 meter logger without a window: polls the meters of one line twice a second and stores one sample a second of each into its sample database, until SIGTERM or SIGINT.
Exit codes: 0 stopped by a signal, 2 bad command line or configuration file, 3 the database is logged (or the line held) by another program, 4 the line&apos;s device may not be opened.
Without --database and [database] file, the database is $%1 if set, else %2; a named meter&apos;s is LINE/NAME.db in that folder (LINE: [line] name, else the configuration file&apos;s base name, else the device&apos;s name).</source>
        <translation>VX7310 无窗口的仪表记录程序：每秒两次查询一条线路上的仪表，每台每秒存一个样本到其样本数据库，直到 SIGTERM 或 SIGINT。
退出码：0 因信号停止，2 命令行或配置文件有误，3 数据库正由另一个程序记录（或线路被占用），4 线路的设备不得打开。
未给 --database 和 [database] file 时，数据库为 $%1（若已设置），否则为 %2；命名仪表的数据库为该文件夹下的 LINE/NAME.db（LINE：[line] name，否则为配置文件的基本名，否则为设备名）。</translation>
    </message>
    <message>
        <source>Usage: vx7310 --headless --device DEVICE [options]
</source>
        <translation>用法：vx7310 --headless --device DEVICE [选项]
</translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --headless --help)</source>
        <translation>vx7310：多余的参数“%1”（见 --headless --help）</translation>
    </message>
    <message>
        <source>vx7310: --%1 given more than once</source>
        <translation>vx7310：--%1 给出了不止一次</translation>
    </message>
    <message>
        <source>vx7310: --slave does not go with --meter (give each meter as NAME=SLAVE)</source>
        <translation>vx7310：--slave 不能与 --meter 同用（每台仪表写作 NAME=SLAVE）</translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation>vx7310：--language“%1”有误：应为 zh 或 en</translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: not NAME=SLAVE</source>
        <translation>vx7310：--meter“%1”有误：不是 NAME=SLAVE</translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: &apos;%2&apos; is not a meter name (%3)</source>
        <translation>vx7310：--meter“%1”有误：“%2”不是仪表名（%3）</translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: meter %2 is given twice (names are compared without case)</source>
        <translation>vx7310：--meter“%1”有误：仪表 %2 出现两次（名称比较不分大小写）</translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: %2 is also the slave of meter %3</source>
        <translation>vx7310：--meter“%1”有误：%2 也是仪表 %3 的从站地址</translation>
    </message>
    <message>
        <source>vx7310: --slave does not go with the [meter NAME] sections of %1 (give --meter NAME=SLAVE)</source>
        <translation>vx7310：--slave 不能与 %1 的 [meter NAME] 节同用（请用 --meter NAME=SLAVE）</translation>
    </message>
    <message>
        <source>[line]: no meter on the line: add [meter NAME] sections or give --meter NAME=SLAVE</source>
        <translation>[line]：线路上没有仪表：请加上 [meter NAME] 节或给出 --meter NAME=SLAVE</translation>
    </message>
    <message>
        <source>vx7310: --database does not go with several meters: each has its own (database = in its [meter NAME] section, else NAME.db)</source>
        <translation>vx7310：--database 不能用于多台仪表：每台各有自己的数据库（其 [meter NAME] 节中的 database =，否则为 NAME.db）</translation>
    </message>
    <message>
        <source> device: missing (the serial device or tcp://HOST:PORT, or give --device DEVICE)</source>
        <translation> device：缺失（串口设备或 tcp://HOST:PORT，或给出 --device DEVICE）</translation>
    </message>
    <message>
        <source>[meter %1]: no [line] section with the line&apos;s device (add [line] device = DEVICE, or give --device DEVICE)</source>
        <translation>[meter %1]：没有给出线路设备的 [line] 节（请加上 [line] device = DEVICE，或给出 --device DEVICE）</translation>
    </message>
    <message>
        <source>vx7310: --headless needs --device DEVICE (or device in [line] or [meter] of --config FILE)</source>
        <translation>vx7310：--headless 需要 --device DEVICE（或 --config FILE 的 [line] 或 [meter] 中的 device）</translation>
    </message>
    <message>
        <source>1 to 32 of a-z, A-Z, 0-9, - and _</source>
        <translation>1 至 32 个 a-z、A-Z、0-9、- 和 _</translation>
    </message>
</context>
<context>
    <name>HomeAssistant</name>
    <message>
        <source>Voltage</source>
        <translation>电压</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>电流</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>功率</translation>
    </message>
    <message>
        <source>Energy 1</source>
        <translation>累积电能1</translation>
    </message>
    <message>
        <source>Energy 2</source>
        <translation>累积电能2</translation>
    </message>
    <message>
        <source>Transmitter output 1</source>
        <translation>变送输出1</translation>
    </message>
    <message>
        <source>Transmitter output 2</source>
        <translation>变送输出2</translation>
    </message>
    <message>
        <source>Energy count</source>
        <translation>电能累积次数</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>频率</translation>
    </message>
    <message>
        <source>Alarm 1</source>
        <translation>报警1</translation>
    </message>
    <message>
        <source>Alarm 2</source>
        <translation>报警2</translation>
    </message>
    <message>
        <source>Input 1</source>
        <translation>输入开关1</translation>
    </message>
    <message>
        <source>Input 2</source>
        <translation>输入开关2</translation>
    </message>
    <message>
        <source>vx7310 on %1</source>
        <translation>%1 上的 vx7310</translation>
    </message>
    <message>
        <source>Meter (slave %1)</source>
        <translation>仪表（从站%1）</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>通讯</translation>
    </message>
</context>
<context>
    <name>LineDatabases</name>
    <message>
        <source>%1 in %2</source>
        <translation>%1 在 %2</translation>
    </message>
    <message>
        <source>databases kept where they are (before lines had names): %1; a new meter&apos;s is %2</source>
        <translation>数据库留在原处（线路有名称之前的位置）：%1；新仪表的数据库为 %2</translation>
    </message>
</context>
<context>
    <name>LineShare</name>
    <message>
        <source>cannot make %1: %2</source>
        <translation>无法创建 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not a folder of this user&apos;s that only it may write</source>
        <translation>%1 不是本用户独有可写的文件夹</translation>
    </message>
    <message>
        <source>the socket&apos;s path %1 is too long</source>
        <translation>套接字路径 %1 过长</translation>
    </message>
    <message>
        <source>no socket: %1</source>
        <translation>无套接字：%1</translation>
    </message>
    <message>
        <source>cannot bind %1: %2</source>
        <translation>无法绑定 %1：%2</translation>
    </message>
    <message>
        <source>cannot set the mode of %1: %2</source>
        <translation>无法设置 %1 的权限：%2</translation>
    </message>
    <message>
        <source>share: the socket keeps this program&apos;s group, not the group of %1 (%2)</source>
        <translation>共享：套接字保留本程序的组，而不是 %1 的组（%2）</translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation>无法在 %1 上监听：%2</translation>
    </message>
    <message>
        <source>%1 is there and is not a socket; left alone</source>
        <translation>%1 已存在且不是套接字，未改动</translation>
    </message>
    <message>
        <source>%1 is served by another program; left alone</source>
        <translation>%1 由另一个程序提供，未改动</translation>
    </message>
    <message>
        <source>cannot put the socket in place as %1: %2</source>
        <translation>无法把套接字放到 %1：%2</translation>
    </message>
    <message>
        <source>not an address</source>
        <translation>不是地址</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>share: a client refused: %1 are connected already</source>
        <translation>共享：拒绝了一个客户端：已有 %1 个连接</translation>
    </message>
    <message>
        <source>uid %1 pid %2</source>
        <translation>用户 %1 进程 %2</translation>
    </message>
    <message>
        <source>a socket peer</source>
        <translation>套接字的对端</translation>
    </message>
    <message>
        <source>share: %1 sent a frame with a wrong length or protocol id: closed</source>
        <translation>共享：%1 发来的帧长度或协议标识有误，已关闭</translation>
    </message>
    <message>
        <source>share: %1 sent a frame with a wrong length: closed</source>
        <translation>共享：%1 发来的帧长度有误，已关闭</translation>
    </message>
    <message>
        <source>share: write by %1 to %2, %3: refused (exception %4: %5)</source>
        <translation>共享：%1 对 %2 的写入（%3）被拒绝（异常 %4：%5）</translation>
    </message>
    <message>
        <source>this share takes no writes</source>
        <translation>本共享不接受写入</translation>
    </message>
    <message>
        <source>only registers 1 to 27 are written</source>
        <translation>只接受寄存器 1 至 27 的写入</translation>
    </message>
    <message>
        <source>slave %1 (not a meter of the line)</source>
        <translation>从站%1（不是线路上的仪表）</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>从站%1</translation>
    </message>
    <message>
        <source>meter %1 (slave %2)</source>
        <translation>仪表 %1（从站%2）</translation>
    </message>
    <message>
        <source>register %1 = %2</source>
        <translation>寄存器 %1 = %2</translation>
    </message>
    <message>
        <source>registers %1..%2 = %3</source>
        <translation>寄存器 %1..%2 = %3</translation>
    </message>
    <message>
        <source>no answer (exception 11)</source>
        <translation>无应答（异常 11）</translation>
    </message>
    <message>
        <source>the line is down (exception 10)</source>
        <translation>线路已断开（异常 10）</translation>
    </message>
    <message>
        <source>the meter refused it (exception %1)</source>
        <translation>仪表拒绝（异常 %1）</translation>
    </message>
    <message>
        <source>share: write by %1 to %2, %3: %4%5</source>
        <translation>共享：%1 对 %2 的写入（%3）：%4%5</translation>
    </message>
    <message>
        <source>a client</source>
        <translation>一个客户端</translation>
    </message>
    <message>
        <source> (the client had left)</source>
        <translation>（客户端已离开）</translation>
    </message>
</context>
<context>
    <name>LinkFailure</name>
    <message>
        <source>an answer came from slave %1</source>
        <translation>应答来自从站%1</translation>
    </message>
    <message>
        <source>wrong function in answer</source>
        <translation>应答功能码不符</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>garbled answers</source>
        <translation>应答校验错</translation>
    </message>
    <message>
        <source>answers of the wrong form</source>
        <translation>应答格式不符</translation>
    </message>
    <message>
        <source>exception %1</source>
        <translation>异常 %1</translation>
    </message>
    <message>
        <source>exception %1: %2</source>
        <translation>异常 %1：%2</translation>
    </message>
</context>
<context>
    <name>LinkText</name>
    <message>
        <source>权限不足</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：设备不在服务允许之列（DeviceAllow=）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>，请将用户加入 dialout 组</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：设备只属 root，请用 udev 规则把它交给串口所用的组</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：%1 组对设备无读写权限（权限 %2）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：用户已在 %1 组，重新登录后生效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>，请将用户加入 %1 组</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备忙</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>主机不可达</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址无效，应为 tcp://主机:端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接被重置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已确认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>存储奇偶校验错</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（进程 %1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（进程 %1 %2）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1(%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>，失败%1次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1经记录程序访问</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（进程 %1，%2）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（进程 %1 %2，%3）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>，累计失败%1次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>的线路已断开（记录程序已结束），按“打开”直接使用端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>的线路已断开（记录程序断开了共享），请重新打开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法连接：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已连接，等待应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接已断开，正在重新连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重新连接%1次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>累计失败%1次，</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯正常（</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口已关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1无效，请选择 1～20</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1未打开：波特率或校验方式无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未打开：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已打开，等待应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（累计失败%1次）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1无应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关无通往从站%1的路径</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1无应答(网关报告)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答异常(代码%2：%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答异常(代码%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答有误(功能码不符)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答有误(格式不符)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答有误(校验错)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模块地址%1无效(1～247)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已断开，等待重新接入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>被其他程序占用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答地址不符(来自地址%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoggerMain</name>
    <message>
        <source>vx7310: the window program is not installed (Debian package vx7310)</source>
        <translation>vx7310：窗口程序未安装（Debian 软件包 vx7310）</translation>
    </message>
</context>
<context>
    <name>LoggerWord</name>
    <message>
        <source>vx7310 %1 logs %2 on %3: %4</source>
        <translation>vx7310 %1 开始记录 %3 上的 %2：%4</translation>
    </message>
    <message>
        <source>1 meter</source>
        <translation>1 台仪表</translation>
    </message>
    <message>
        <source>%1 meters</source>
        <translation>%1 台仪表</translation>
    </message>
    <message>
        <source>slave %1, database %2</source>
        <translation>从站%1，数据库 %2</translation>
    </message>
    <message>
        <source>line %1: opened</source>
        <translation>线路 %1：已打开</translation>
    </message>
    <message>
        <source>line %1: not open (%2); trying again every second</source>
        <translation>线路 %1：未打开（%2），每秒重试</translation>
    </message>
    <message>
        <source>line %1: lost (%2); trying again every second</source>
        <translation>线路 %1：已断开（%2），每秒重试</translation>
    </message>
    <message>
        <source>line %1: back</source>
        <translation>线路 %1：已恢复</translation>
    </message>
    <message>
        <source>line %1: a meter not answering is tried in turn with the others not answering, in the line&apos;s spare time and at most a tenth of it beyond (each at most every %2 s)</source>
        <translation>线路 %1：无应答的仪表与其他无应答的仪表轮流重试，只用线路的空闲时间，最多再多用一成（每台至多每 %2 s 一次）</translation>
    </message>
    <message>
        <source>%1 received: logging stopped</source>
        <translation>收到 %1：停止记录</translation>
    </message>
    <message>
        <source>%1 received: logging stopped; last sample %2</source>
        <translation>收到 %1：停止记录，最后一个样本 %2</translation>
    </message>
    <message>
        <source>database working again: %1</source>
        <translation>数据库恢复正常：%1</translation>
    </message>
    <message>
        <source>vx7310: %1%2 is being logged by another program%3; not started</source>
        <translation>vx7310：%1%2 正由另一个程序记录%3，未启动</translation>
    </message>
    <message>
        <source>HTTP: listening on http://%1/ (/metrics, /api/meters, /api/samples, /api/lines)</source>
        <translation>HTTP：在 http://%1/ 上服务（/metrics、/api/meters、/api/samples、/api/lines）</translation>
    </message>
    <message>
        <source>vx7310: no signalfd: %1</source>
        <translation>vx7310：无法创建 signalfd：%1</translation>
    </message>
    <message>
        <source> (process %1)</source>
        <translation>（进程 %1）</translation>
    </message>
    <message>
        <source> (process %1 %2)</source>
        <translation>（进程 %1 %2）</translation>
    </message>
    <message>
        <source> (meter %1)</source>
        <translation>（仪表 %1）</translation>
    </message>
    <message>
        <source>no such device</source>
        <translation>设备不存在</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>host not found</source>
        <translation>找不到主机</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>database cannot be opened: %1%2</source>
        <translation>数据库无法打开：%1%2</translation>
    </message>
    <message>
        <source>database is read-only: sample not stored</source>
        <translation>数据库只读：样本未保存</translation>
    </message>
    <message>
        <source>not a sample database: %1 (left as it is)</source>
        <translation>不是样本数据库：%1（未改动）</translation>
    </message>
    <message>
        <source>not a database file: %1 (left as it is)</source>
        <translation>不是数据库文件：%1（未改动）</translation>
    </message>
    <message>
        <source>database damaged: %1 (left as it is)</source>
        <translation>数据库损坏：%1（未改动）</translation>
    </message>
    <message>
        <source>database locked by another program</source>
        <translation>数据库被其他程序锁定</translation>
    </message>
    <message>
        <source>database write failed: sample not stored</source>
        <translation>数据库写入失败：样本未保存</translation>
    </message>
    <message>
        <source>lock file deleted or replaced, locked again: %1</source>
        <translation>锁文件被删除或替换，已重新锁定：%1</translation>
    </message>
    <message>
        <source>lock file %1 was replaced by another file (%2); the database itself is still locked by this program, logging goes on</source>
        <translation>锁文件 %1 被换成了别的文件（%2），数据库本身仍由本程序锁定，继续记录</translation>
    </message>
    <message>
        <source>database file deleted or replaced, the new file locked: %1</source>
        <translation>数据库文件被删除或替换，已锁定新文件：%1</translation>
    </message>
    <message>
        <source>database file %1 cannot be locked (%2); not logging for now</source>
        <translation>数据库文件 %1 无法锁定（%2），暂不记录</translation>
    </message>
    <message>
        <source>another program took over the database %1; this program stops logging</source>
        <translation>另一个程序已接管数据库 %1，本程序停止记录</translation>
    </message>
    <message>
        <source>energy archive not updated: %1</source>
        <translation>电能档案未更新：%1</translation>
    </message>
    <message>
        <source>energy archive updated again: %1</source>
        <translation>电能档案恢复更新：%1</translation>
    </message>
    <message>
        <source>%1 (slave %2)</source>
        <translation>%1（从站%2）</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>从站%1</translation>
    </message>
    <message>
        <source>answering</source>
        <translation>通讯正常</translation>
    </message>
    <message>
        <source>not answering (%1)</source>
        <translation>无应答（%1）</translation>
    </message>
    <message>
        <source>no answer yet</source>
        <translation>从未应答</translation>
    </message>
    <message>
        <source>answering again after %1</source>
        <translation>中断 %1 后恢复通讯</translation>
    </message>
    <message>
        <source>still not answering after %1 (%2)</source>
        <translation>%1 后仍无应答（%2）</translation>
    </message>
    <message>
        <source>values in %1 of %2 s</source>
        <translation>%2 s 中 %1 s 有读数</translation>
    </message>
    <message>
        <source>: %1 %2 failed (%3)</source>
        <translation>：%1 个%2失败（%3）</translation>
    </message>
    <message>
        <source>cycle</source>
        <translation>周期</translation>
    </message>
    <message>
        <source>cycles</source>
        <translation>周期</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>garbled</source>
        <translation>校验错</translation>
    </message>
    <message>
        <source>from another slave</source>
        <translation>来自其他从站</translation>
    </message>
    <message>
        <source>exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无校验</translation>
    </message>
    <message>
        <source>odd</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>even</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>line %1 at %2 %3: one meter&apos;s cycle takes %4 ms on the wire, 1 meter fits in a second</source>
        <translation>线路 %1（%2，%3）：一台仪表的周期在线路上占 %4 ms，每秒容得下 1 台仪表</translation>
    </message>
    <message>
        <source>line %1 at %2 %3: one meter&apos;s cycle takes %4 ms on the wire, %5 meters fit in a second</source>
        <translation>线路 %1（%2，%3）：一台仪表的周期在线路上占 %4 ms，每秒容得下 %5 台仪表</translation>
    </message>
    <message>
        <source>; should all %1 meters configured answer, they do not fit: each gets a sample every %2 s, the other samples hold no values</source>
        <translation>；配置的 %1 台仪表若都应答则容纳不下：每台每 %2 s 得一个样本，其余样本无读数</translation>
    </message>
    <message>
        <source>share: the line has %1 ms a second to spare for foreign requests: each waits at most one meter cycle for its turn, and beyond %1 ms in a second for the next second</source>
        <translation>共享：线路每秒有 %1 ms 空闲可用于外来请求：每个请求至多等一个仪表周期，每秒超出 %1 ms 的等到下一秒</translation>
    </message>
    <message>
        <source>share: the meters fill the line, no time to spare: foreign requests get one slot after each round of the meters, and each slot costs the meters up to %1 s</source>
        <translation>共享：仪表占满线路，没有空闲：外来请求在每轮仪表之后得一个时段，每个时段使仪表最多推迟 %1 s</translation>
    </message>
    <message>
        <source>no meter left not answering</source>
        <translation>已没有无应答的仪表</translation>
    </message>
    <message>
        <source>1 meter not answering: tried every %1 s</source>
        <translation>1 台仪表无应答：每 %1 s 重试</translation>
    </message>
    <message>
        <source>%1 meters not answering: each tried every %2 s</source>
        <translation>%1 台仪表无应答：每台每 %2 s 重试</translation>
    </message>
    <message>
        <source>share: no socket: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set</source>
        <translation>共享：无套接字：RUNTIME_DIRECTORY 与 XDG_RUNTIME_DIR 均未设置</translation>
    </message>
    <message>
        <source>share: no socket: %1</source>
        <translation>共享：无套接字：%1</translation>
    </message>
    <message>
        <source>share: line %1 on %2 (%3)</source>
        <translation>共享：线路 %1 在 %2（%3）</translation>
    </message>
    <message>
        <source>share: Modbus TCP on %1 (%2)</source>
        <translation>共享：Modbus TCP 在 %1（%2）</translation>
    </message>
    <message>
        <source>vx7310: cannot serve Modbus TCP: %1; not started</source>
        <translation>vx7310：无法提供 Modbus TCP：%1，未启动</translation>
    </message>
    <message>
        <source>writes to registers 1 to 27 taken</source>
        <translation>接受对寄存器 1 至 27 的写入</translation>
    </message>
    <message>
        <source>no writes</source>
        <translation>不接受写入</translation>
    </message>
    <message>
        <source>DeviceAllow= for its driver (/proc/devices)</source>
        <translation>其驱动的 DeviceAllow=（见 /proc/devices）</translation>
    </message>
    <message>
        <source>this user</source>
        <translation>本用户</translation>
    </message>
    <message>
        <source>the user %1</source>
        <translation>用户 %1</translation>
    </message>
    <message>
        <source>it belongs to root alone; a udev rule gives it to the serial ports&apos; group (dialout)</source>
        <translation>设备只属 root，请用 udev 规则把它交给串口所用的组（dialout）</translation>
    </message>
    <message>
        <source>group %1 may not read and write it; a udev rule gives it MODE=0660</source>
        <translation>%1 组对设备无读写权限，请用 udev 规则设 MODE=0660</translation>
    </message>
    <message>
        <source>%1 is in group %2</source>
        <translation>%1 已在 %2 组</translation>
    </message>
    <message>
        <source>%1 joined group %2 after this session began; log in again</source>
        <translation>%1 在本次登录后才加入 %2 组，请重新登录</translation>
    </message>
    <message>
        <source>%1 is not in group %2 (usermod -aG %2, or SupplementaryGroups=%2 for the service)</source>
        <translation>%1 不在 %2 组（usermod -aG %2，服务则用 SupplementaryGroups=%2）</translation>
    </message>
    <message>
        <source>vx7310: cannot lock the database %1%2: its folder does not exist; not started</source>
        <translation>vx7310：无法锁定数据库 %1%2：文件夹不存在，未启动</translation>
    </message>
    <message>
        <source>vx7310: cannot lock the database%1: %2; not started</source>
        <translation>vx7310：无法锁定%1数据库：%2，未启动</translation>
    </message>
    <message>
        <source> of meter %1</source>
        <translation>仪表 %1 的</translation>
    </message>
    <message>
        <source>another program</source>
        <translation>另一个程序</translation>
    </message>
    <message>
        <source>%1, pid %2</source>
        <translation>%1，进程 %2</translation>
    </message>
    <message>
        <source>in use by %1</source>
        <translation>被 %1 占用</translation>
    </message>
    <message>
        <source>vx7310: cannot serve HTTP on %1: %2; not started</source>
        <translation>vx7310：无法在 %1 上提供 HTTP：%2，未启动</translation>
    </message>
    <message>
        <source>mqtt: connecting to %1</source>
        <translation>MQTT：正在连接 %1</translation>
    </message>
    <message>
        <source>mqtt: connected to %1</source>
        <translation>MQTT：已连接 %1</translation>
    </message>
    <message>
        <source>mqtt: cannot connect to %1: %2</source>
        <translation>MQTT：无法连接 %1：%2</translation>
    </message>
    <message>
        <source>mqtt: stopped</source>
        <translation>MQTT：已停止</translation>
    </message>
    <message>
        <source>; backlog of 1 sample</source>
        <translation>，待发 1 个样本</translation>
    </message>
    <message>
        <source>; backlog of %1 samples</source>
        <translation>，待发 %1 个样本</translation>
    </message>
    <message>
        <source>; position unknown (%1): sending all %2 stored, oldest first</source>
        <translation>，发送位置不明（%1）：已存的 %2 全部从最早的起发送</translation>
    </message>
    <message>
        <source>; first run: %1 stored before it not sent, starting after the newest</source>
        <translation>，首次发布：此前存储的 %1 不发送，从最新的之后开始</translation>
    </message>
    <message>
        <source>; 1 sample overwritten before it could be sent</source>
        <translation>，1 个样本未发出即被覆盖</translation>
    </message>
    <message>
        <source>; %1 samples overwritten before they could be sent</source>
        <translation>，%1 个样本未发出即被覆盖</translation>
    </message>
    <message>
        <source>; 1 id without a stored sample skipped</source>
        <translation>，跳过 1 个没有存储样本的编号</translation>
    </message>
    <message>
        <source>; %1 ids without a stored sample skipped</source>
        <translation>，跳过 %1 个没有存储样本的编号</translation>
    </message>
    <message>
        <source>1 sample</source>
        <translation>1 个样本</translation>
    </message>
    <message>
        <source>%1 samples</source>
        <translation>%1 个样本</translation>
    </message>
    <message>
        <source>MQTT connecting to %1</source>
        <translation>MQTT 正在连接 %1</translation>
    </message>
    <message>
        <source>MQTT connected to %1</source>
        <translation>MQTT 已连接 %1</translation>
    </message>
    <message>
        <source>MQTT cannot connect to %1: %2</source>
        <translation>MQTT 无法连接 %1：%2</translation>
    </message>
    <message>
        <source>MQTT stopped</source>
        <translation>MQTT 已停止</translation>
    </message>
    <message>
        <source>, %1 samples waiting</source>
        <translation>，待发 %1 个样本</translation>
    </message>
    <message>
        <source>, position unknown (%1): all %2 samples sent again from the oldest</source>
        <translation>，发送位置不明（%1）：全部 %2 个样本从最早的起重发</translation>
    </message>
    <message>
        <source>, first run: the %1 samples stored before it are not sent</source>
        <translation>，首次发布：此前存储的 %1 个样本不发送</translation>
    </message>
    <message>
        <source>, %1 samples overwritten before they were sent</source>
        <translation>，%1 个样本未发出即被覆盖</translation>
    </message>
    <message>
        <source>, %1 ids without a stored sample</source>
        <translation>，%1 个编号没有存储的样本</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>unknown host</source>
        <translation>找不到主机</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>拒绝连接</translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation>网络不可达</translation>
    </message>
    <message>
        <source>the broker does not answer</source>
        <translation>服务器无应答</translation>
    </message>
    <message>
        <source>user name or password refused</source>
        <translation>用户名或密码被拒绝</translation>
    </message>
    <message>
        <source>not authorised</source>
        <translation>未获授权</translation>
    </message>
    <message>
        <source>TLS failed</source>
        <translation>TLS 失败</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>连接中断</translation>
    </message>
    <message>
        <source>error</source>
        <translation>出错</translation>
    </message>
    <message>
        <source>: </source>
        <translation>：</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>vx7310: the line %1 is in use by another program%2; %3</source>
        <translation>vx7310：线路 %1 被另一个程序占用%2，%3</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>未启动</translation>
    </message>
    <message>
        <source>not scanned</source>
        <translation>未扫描</translation>
    </message>
    <message>
        <source>vx7310: the line %1 may not be opened (group %2, mode %3): the service&apos;s device list leaves it out; add %4 in a drop-in; %5</source>
        <translation>vx7310：线路 %1 不得打开（组 %2，权限 %3）：服务的设备清单中没有它；请在补充配置中加上 %4，%5</translation>
    </message>
    <message>
        <source>vx7310: no permission to open the line %1 (group %2, mode %3): %4; the service also needs %5; %6</source>
        <translation>vx7310：无权打开线路 %1（组 %2，权限 %3）：%4；服务还需要 %5，%6</translation>
    </message>
    <message>
        <source>vx7310: %1</source>
        <translation>vx7310：%1</translation>
    </message>
    <message>
        <source>%1:%2: %3</source>
        <translation>%1:%2：%3</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>ModbusException</name>
    <message>
        <source>illegal function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>已确认</translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>存储奇偶校验错</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>网关路径不可用</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>网关目标设备无响应</translation>
    </message>
</context>
<context>
    <name>OptionParse</name>
    <message>
        <source>not a &quot;key = value&quot; line, a [section] or a comment</source>
        <translation>不是“键 = 值”行、[节] 或注释</translation>
    </message>
    <message>
        <source>vx7310: %1 (try --headless --help)</source>
        <translation>vx7310：%1（见 --headless --help）</translation>
    </message>
    <message>
        <source>vx7310: --%1 needs a value</source>
        <translation>vx7310：--%1 需要一个值</translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: %2</source>
        <translation>vx7310：--meter“%1”有误：%2</translation>
    </message>
    <message>
        <source>vx7310: bad --http &apos;%1&apos;: %2</source>
        <translation>vx7310：--http“%1”有误：%2</translation>
    </message>
    <message>
        <source>vx7310: %1 (try --help)</source>
        <translation>vx7310：%1（见 --help）</translation>
    </message>
    <message>
        <source>vx7310: bad --%1: %2</source>
        <translation>vx7310：--%1 有误：%2</translation>
    </message>
    <message>
        <source>vx7310: %1 (try --scan --help)</source>
        <translation>vx7310：%1（见 --scan --help）</translation>
    </message>
</context>
<context>
    <name>OptionTable</name>
    <message>
        <source>Show this help and exit.</source>
        <translation>显示本帮助并退出。</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>显示版本并退出。</translation>
    </message>
    <message>
        <source>Sample database file (default: %1).</source>
        <translation>样本数据库文件（默认：%1）。</translation>
    </message>
    <message>
        <source>Map port number N (1-20) of the port list to DEVICE: a serial device (default /dev/ttyUSB&lt;N-1&gt;), or tcp://HOST:PORT for a meter behind a Modbus TCP gateway (PORT 502 when left out; an IPv6 HOST in brackets). May be repeated. With --open, --port N alone names the entry to open.</source>
        <translation>把端口列表中的端口号 N（1-20）对应到 DEVICE：串口设备（默认 /dev/ttyUSB&lt;N-1&gt;），或 Modbus TCP 网关后的仪表用 tcp://HOST:PORT（省略时 PORT 为 502；IPv6 的 HOST 放在方括号中）。可重复。与 --open 同用时，单独的 --port N 指定要打开的端口。</translation>
    </message>
    <message>
        <source>Open the link at start, as pressing &quot;Open&quot; does: the port list&apos;s entry named by --port N, else the one --port N=DEVICE maps, else 1; the controls show the settings.</source>
        <translation>启动时打开连接，如同按下“打开”：打开 --port N 指定的端口，否则为 --port N=DEVICE 对应的端口，否则为 1；控件显示这些设置。</translation>
    </message>
    <message>
        <source>With --open: the meter&apos;s slave address, 1 to 247 (default 1).</source>
        <translation>与 --open 同用：仪表的从站地址，1 至 247（默认 1）。</translation>
    </message>
    <message>
        <source>With --open: 4800, 9600 or 19200 (default 9600).</source>
        <translation>与 --open 同用：4800、9600 或 19200（默认 9600）。</translation>
    </message>
    <message>
        <source>With --open: none, odd or even (default none).</source>
        <translation>与 --open 同用：none、odd 或 even（默认 none）。</translation>
    </message>
    <message>
        <source>Write the stored samples to FILE as CSV (&quot;-&quot; for standard output) and exit, without opening a window.</source>
        <translation>把存储的样本以 CSV 写入 FILE（“-”为标准输出）后退出，不打开窗口。</translation>
    </message>
    <message>
        <source>With --export-csv: first moment exported, &quot;YYYY-MM-DD HH:MM:SS&quot;, or a date &quot;YYYY-MM-DD&quot; for its first second.</source>
        <translation>与 --export-csv 同用：导出的起始时刻，“YYYY-MM-DD HH:MM:SS”，或日期“YYYY-MM-DD”表示其第一秒。</translation>
    </message>
    <message>
        <source>With --export-csv: last moment exported, &quot;YYYY-MM-DD HH:MM:SS&quot;, or a date &quot;YYYY-MM-DD&quot; for its last second.</source>
        <translation>与 --export-csv 同用：导出的最后时刻，“YYYY-MM-DD HH:MM:SS”，或日期“YYYY-MM-DD”表示其最后一秒。</translation>
    </message>
    <message>
        <source>Publish every stored sample to the MQTT broker at URL: mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (a password comes from $VX7310_MQTT_PASSWORD, never from the command line).</source>
        <translation>把每个存储的样本发布到 URL 处的 MQTT 服务器：mqtt://[USER@]HOST[:PORT][/PREFIX] 或 mqtts://...（密码取自 $VX7310_MQTT_PASSWORD，不从命令行给出）。</translation>
    </message>
    <message>
        <source>With mqtts://: the authorities&apos; certificates (PEM) to check the broker by, instead of the system&apos;s.</source>
        <translation>与 mqtts:// 同用：用于检验服务器的证书颁发机构证书（PEM），代替系统的。</translation>
    </message>
    <message>
        <source>Log without a window, around the clock (see --headless --help).</source>
        <translation>不开窗口全天记录（见 --headless --help）。</translation>
    </message>
    <message>
        <source>List the slave addresses that answer on a line (see --scan --help).</source>
        <translation>列出线路上有应答的从站地址（见 --scan --help）。</translation>
    </message>
    <message>
        <source>The language of the windows and messages: zh or en (default: en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation>窗口和消息的语言：zh 或 en（默认：LANGUAGE、LC_ALL、LC_MESSAGES 或 LANG 指明英语时为 en，否则为 zh）。</translation>
    </message>
    <message>
        <source>Log without a window.</source>
        <translation>不开窗口记录。</translation>
    </message>
    <message>
        <source>The meters&apos; line: a serial device (/dev/ttyUSB0), a name in /dev/serial/by-id/, or tcp://HOST:PORT for a gateway.</source>
        <translation>仪表的线路：串口设备（/dev/ttyUSB0）、/dev/serial/by-id/ 中的名称，或网关的 tcp://HOST:PORT。</translation>
    </message>
    <message>
        <source>4800, 9600 or 19200 (default 9600).</source>
        <translation>4800、9600 或 19200（默认 9600）。</translation>
    </message>
    <message>
        <source>none, odd or even (default none).</source>
        <translation>none、odd 或 even（默认 none）。</translation>
    </message>
    <message>
        <source>How long to wait for an answer, 10 to 10000 ms (default: fitted to baud and parity).</source>
        <translation>等待应答的时间，10 至 10000 ms（默认：按波特率和校验方式）。</translation>
    </message>
    <message>
        <source>Silence on the line before each request, 0 to 1000 ms (default: 3.5 characters, at least 2 ms).</source>
        <translation>每个请求前线路的静默时间，0 至 1000 ms（默认：3.5 个字符，至少 2 ms）。</translation>
    </message>
    <message>
        <source>The one meter&apos;s slave address, 1 to 247 (default 1); not with --meter.</source>
        <translation>单台仪表的从站地址，1 至 247（默认 1）；不与 --meter 同用。</translation>
    </message>
    <message>
        <source>A meter of the line, once for each: its name (1 to 32 of a-z, A-Z, 0-9, - and _) and slave address. Its samples go to NAME.db beside the default database. Replaces the configuration file&apos;s meters.</source>
        <translation>线路上的一台仪表，每台一次：名称（1 至 32 个 a-z、A-Z、0-9、- 和 _）和从站地址。其样本存入默认数据库旁的 NAME.db。代替配置文件中的仪表。</translation>
    </message>
    <message>
        <source>Sample database file of the one meter (not with several).</source>
        <translation>单台仪表的样本数据库文件（多台时不用）。</translation>
    </message>
    <message>
        <source>Publish every stored sample to the MQTT broker at URL: mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (the password comes from [mqtt] password or $VX7310_MQTT_PASSWORD).</source>
        <translation>把每个存储的样本发布到 URL 处的 MQTT 服务器：mqtt://[USER@]HOST[:PORT][/PREFIX] 或 mqtts://...（密码取自 [mqtt] password 或 $VX7310_MQTT_PASSWORD）。</translation>
    </message>
    <message>
        <source>Serve /metrics (Prometheus), /api/meters, /api/samples and a page of the line at ADDRESS:PORT (PORT or :PORT: 127.0.0.1 only; 0.0.0.0:PORT for every interface). Off by default; read-only.</source>
        <translation>在 ADDRESS:PORT 上提供 /metrics（Prometheus）、/api/meters、/api/samples 和线路的网页（PORT 或 :PORT：仅 127.0.0.1；0.0.0.0:PORT 为所有接口）。默认关闭；只读。</translation>
    </message>
    <message>
        <source>The language of the logger&apos;s lines: zh or en (default: [logger] language of the configuration file, else en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation>记录程序输出的语言：zh 或 en（默认：配置文件的 [logger] language，否则 LANGUAGE、LC_ALL、LC_MESSAGES 或 LANG 指明英语时为 en，否则为 zh）。</translation>
    </message>
    <message>
        <source>Scan the line.</source>
        <translation>扫描线路。</translation>
    </message>
    <message>
        <source>Serial device (a path, or a name of /dev or /dev/serial/by-id), or tcp://HOST:PORT of a gateway (unit ids).</source>
        <translation>串口设备（路径，或 /dev 或 /dev/serial/by-id 中的名称），或网关的 tcp://HOST:PORT（单元标识）。</translation>
    </message>
    <message>
        <source>Baud rate: 4800, 9600 (default), 19200, or all of them.</source>
        <translation>波特率：4800、9600（默认）、19200，或 all 表示全部。</translation>
    </message>
    <message>
        <source>Parity: none (default), odd, even, or all of them.</source>
        <translation>校验方式：none（默认）、odd、even，或 all 表示全部。</translation>
    </message>
    <message>
        <source>The addresses to try, e.g. 1-247 (default), 1,2,5 or 1-3,7.</source>
        <translation>要试的地址，如 1-247（默认）、1,2,5 或 1-3,7。</translation>
    </message>
    <message>
        <source>Answer timeout, 10 to 10000 ms (default: fitted to the line speed, 40 ms at 9600 baud), for meters set to answer late.</source>
        <translation>应答超时，10 至 10000 ms（默认：按线路速度，9600 波特时 40 ms），用于设为迟答的仪表。</translation>
    </message>
    <message>
        <source>The language of the scan&apos;s lines: zh or en (default: en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation>扫描输出的语言：zh 或 en（默认：LANGUAGE、LC_ALL、LC_MESSAGES 或 LANG 指明英语时为 en，否则为 zh）。</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>选项：</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知的选项“%1”。</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>未知的选项：%1。</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>“%1”后缺少值。</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>“%1”不带值。</translation>
    </message>
    <message>
        <source>Configuration file (INI): [meter] device, baud, parity, slave and [database] file for one meter, or [line] device, baud, parity, timeout, delay and a [meter NAME] slave, database for each meter of the line; [mqtt] url, ca, password, discovery; [http] listen; [logger] language. The command line overrides it.</source>
        <translation>配置文件（INI）：单台仪表用 [meter] device、baud、parity、slave 和 [database] file，或线路用 [line] device、baud、parity、timeout、delay，每台仪表一个 [meter NAME] slave、database；[mqtt] url、ca、password、discovery；[http] listen；[logger] language。命令行优先。</translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source>vx7310: Qt&apos;s option -%1 takes its value as the next argument, not &apos;%2&apos;</source>
        <translation>vx7310：Qt 的选项 -%1 的值是下一个参数，不是“%2”</translation>
    </message>
    <message>
        <source>
Qt&apos;s own options (as in every Qt program; see QApplication):
</source>
        <translation>
Qt 自己的选项（与所有 Qt 程序一样；见 QApplication）：
</translation>
    </message>
    <message>
        <source>Usage: vx7310 [options] [Qt options]
       vx7310 --export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]
</source>
        <translation>用法：vx7310 [选项] [Qt 选项]
      vx7310 --export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]
</translation>
    </message>
    <message>
        <source>VX7310 single-phase multi-function meter: monitor and set-up</source>
        <translation>VX7310 单相多功能仪表：监视与设置</translation>
    </message>
    <message>
        <source>
Exit status: 0 done, 1 the export failed, 2 a bad command line or no display.
</source>
        <translation>
退出码：0 完成，1 导出失败，2 命令行有误或没有显示。
</translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --help)</source>
        <translation>vx7310：多余的参数“%1”（见 --help）</translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation>vx7310：--language“%1”有误：应为 zh 或 en</translation>
    </message>
    <message>
        <source>vx7310: --database needs a file name</source>
        <translation>vx7310：--database 需要文件名</translation>
    </message>
    <message>
        <source>vx7310: malformed --port &apos;%1&apos;: expected N=DEVICE with N from 1 to 20 (or N alone with --open)</source>
        <translation>vx7310：--port“%1”格式有误：应为 N=DEVICE，N 为 1 至 20（与 --open 同用时可只写 N）</translation>
    </message>
    <message>
        <source>vx7310: --open with several --port mappings: name the entry to open with --port N</source>
        <translation>vx7310：--open 遇到多个 --port 对应：请用 --port N 指定要打开的端口</translation>
    </message>
    <message>
        <source>vx7310: --%1 only goes with --open</source>
        <translation>vx7310：--%1 只能与 --open 同用</translation>
    </message>
    <message>
        <source>vx7310: --open does not go with --export-csv</source>
        <translation>vx7310：--open 不能与 --export-csv 同用</translation>
    </message>
    <message>
        <source>vx7310: --export-csv needs a file name (or - for standard output)</source>
        <translation>vx7310：--export-csv 需要文件名（或 - 表示标准输出）</translation>
    </message>
    <message>
        <source>vx7310: --%1 only goes with --export-csv</source>
        <translation>vx7310：--%1 只能与 --export-csv 同用</translation>
    </message>
    <message>
        <source>vx7310: bad --%1 &apos;%2&apos;: expected &quot;YYYY-MM-DD HH:MM:SS&quot; or a date &quot;YYYY-MM-DD&quot;</source>
        <translation>vx7310：--%1“%2”有误：应为“YYYY-MM-DD HH:MM:SS”或日期“YYYY-MM-DD”</translation>
    </message>
    <message>
        <source>vx7310: no display (DISPLAY and WAYLAND_DISPLAY are not set): log without a window with --headless, draw offscreen with -platform offscreen, or set DISPLAY</source>
        <translation>vx7310：没有显示（DISPLAY 和 WAYLAND_DISPLAY 均未设置）：用 --headless 不开窗口记录，用 -platform offscreen 在屏幕外绘制，或设置 DISPLAY</translation>
    </message>
</context>
<context>
    <name>Outbox</name>
    <message>
        <source>the cursor file %1 is a symbolic link</source>
        <translation>发送位置文件 %1 是符号链接</translation>
    </message>
    <message>
        <source>cannot read the cursor file %1: %2</source>
        <translation>无法读取发送位置文件 %1：%2</translation>
    </message>
    <message>
        <source>the cursor file %1 is not a regular file</source>
        <translation>发送位置文件 %1 不是普通文件</translation>
    </message>
    <message>
        <source>the cursor file %1 is empty</source>
        <translation>发送位置文件 %1 是空的</translation>
    </message>
    <message>
        <source>the cursor file %1 is too large to be a cursor</source>
        <translation>发送位置文件 %1 过大，不是发送位置</translation>
    </message>
    <message>
        <source>the cursor file %1 names no id of the ring (%2)</source>
        <translation>发送位置文件 %1 给出的编号不在环中（%2）</translation>
    </message>
    <message>
        <source>the cursor file %1 is cut short</source>
        <translation>发送位置文件 %1 被截短</translation>
    </message>
    <message>
        <source>the cursor file %1 is not a cursor file</source>
        <translation>发送位置文件 %1 不是发送位置文件</translation>
    </message>
</context>
<context>
    <name>PageText</name>
    <message>
        <source>VX7310 logger</source>
        <translation>VX7310 记录仪</translation>
    </message>
    <message>
        <source>The logger&apos;s clock</source>
        <translation>记录仪的时钟</translation>
    </message>
    <message>
        <source>Connecting to the logger…</source>
        <translation>连接记录仪…</translation>
    </message>
    <message>
        <source>Other lines of this host</source>
        <translation>本机的其他线路</translation>
    </message>
    <message>
        <source>Other lines of this host: </source>
        <translation>本机的其他线路：</translation>
    </message>
    <message>
        <source>Read-only view · refreshed every second · the trend is the last hour ·</source>
        <translation>只读视图 · 每秒刷新 · 趋势为最近一小时 ·</translation>
    </message>
    <message>
        <source>Energy used comes from the archive, updated every minute ·</source>
        <translation>电能用量来自每分钟更新的档案 ·</translation>
    </message>
    <message>
        <source>True RMS measurement</source>
        <translation>真有效值测量</translation>
    </message>
    <message>
        <source>Energy used</source>
        <translation>电能用量</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今日</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>本月</translation>
    </message>
    <message>
        <source>Energy 1 (kWh)</source>
        <translation>电能1 (kWh)</translation>
    </message>
    <message>
        <source>Energy 2 (kWh)</source>
        <translation>电能2 (kWh)</translation>
    </message>
    <message>
        <source>Quantity of the trend</source>
        <translation>趋势的量</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>电压</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>电流</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>功率</translation>
    </message>
    <message>
        <source>Energy 1</source>
        <translation>累积电能1</translation>
    </message>
    <message>
        <source>Energy 2</source>
        <translation>累积电能2</translation>
    </message>
    <message>
        <source>Output 1</source>
        <translation>变送输出1</translation>
    </message>
    <message>
        <source>Output 2</source>
        <translation>变送输出2</translation>
    </message>
    <message>
        <source>Energy count</source>
        <translation>电能累积次数</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>频率</translation>
    </message>
    <message>
        <source>Alarm 1</source>
        <translation>报警1</translation>
    </message>
    <message>
        <source>Alarm 2</source>
        <translation>报警2</translation>
    </message>
    <message>
        <source>Input 1</source>
        <translation>输入开关1</translation>
    </message>
    <message>
        <source>Input 2</source>
        <translation>输入开关2</translation>
    </message>
    <message>
        <source>Link OK</source>
        <translation>通讯正常</translation>
    </message>
    <message>
        <source>Link OK (%1 failures in all)</source>
        <translation>通讯正常（累计失败%1次）</translation>
    </message>
    <message>
        <source>Slave %1 not answering, %2 failures</source>
        <translation>从站%1无应答，失败%2次</translation>
    </message>
    <message>
        <source>Line down, waiting for it to come back</source>
        <translation>线路已断开，等待重新接入</translation>
    </message>
    <message>
        <source>Waiting for an answer</source>
        <translation>等待应答</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>从站 %1</translation>
    </message>
    <message>
        <source>model %1</source>
        <translation>型号 %1</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>有报警</translation>
    </message>
    <message>
        <source>No alarm</source>
        <translation>无报警</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>闭合</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Newest sample %1</source>
        <translation>最新记录 %1</translation>
    </message>
    <message>
        <source> (no reading this second)</source>
        <translation>（本秒无读数）</translation>
    </message>
    <message>
        <source>No sample yet</source>
        <translation>尚无记录</translation>
    </message>
    <message>
        <source>requests %1 · failures %2 · stored %3</source>
        <translation>请求 %1 · 失败 %2 · 已存 %3</translation>
    </message>
    <message>
        <source>Unknown (the link to the logger is lost)</source>
        <translation>不知道（与记录仪的连接中断）</translation>
    </message>
    <message>
        <source>Connected to the logger</source>
        <translation>已连接记录仪</translation>
    </message>
    <message>
        <source>The link to the logger is lost, trying again</source>
        <translation>与记录仪的连接中断，正在重试</translation>
    </message>
    <message>
        <source>No data</source>
        <translation>无数据</translation>
    </message>
</context>
<context>
    <name>Publisher</name>
    <message>
        <source>MQTT support cannot be loaded: %1</source>
        <translation>无法加载 MQTT 支持：%1</translation>
    </message>
</context>
<context>
    <name>Publishing</name>
    <message>
        <source>vx7310: a CA file is given but no MQTT URL</source>
        <translation>vx7310：给出了 CA 文件却没有 MQTT URL</translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>usage: vx7310 --report hourly|daily|monthly [--database FILE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--output FILE|-]</source>
        <translation>用法：vx7310 --report hourly|daily|monthly [--database FILE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--output FILE|-]</translation>
    </message>
    <message>
        <source>%1 needs a value; %2</source>
        <translation>%1 需要一个值；%2</translation>
    </message>
    <message>
        <source>--report takes hourly, daily or monthly; %1</source>
        <translation>--report 应为 hourly、daily 或 monthly；%1</translation>
    </message>
    <message>
        <source>%1 %2: not a date YYYY-MM-DD</source>
        <translation>%1 %2：不是日期 YYYY-MM-DD</translation>
    </message>
    <message>
        <source>unknown option %1; %2</source>
        <translation>未知的选项 %1；%2</translation>
    </message>
    <message>
        <source>--from %1 is after --to %2</source>
        <translation>--from %1 晚于 --to %2</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1：文件不存在</translation>
    </message>
    <message>
        <source>cannot report %1: %2</source>
        <translation>无法报告 %1：%2</translation>
    </message>
    <message>
        <source>the archive is reported as it is, without the newest samples: %1</source>
        <translation>按档案现状报告，不含最新的样本：%1</translation>
    </message>
    <message>
        <source>the start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>nothing measured between %1 and %2 in %3</source>
        <translation>%3 中 %1 至 %2 之间没有测量</translation>
    </message>
    <message>
        <source>cannot write the report to standard output</source>
        <translation>无法把报告写入标准输出</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>start,measured share,energy 1 used (kWh),energy 2 used (kWh),voltage min (V),voltage mean (V),voltage max (V),current min (A),current mean (A),current max (A),power min (W),power mean (W),power max (W)</source>
        <translation>开始,有值比例,电能1用量 (kWh),电能2用量 (kWh),电压最小 (V),电压平均 (V),电压最大 (V),电流最小 (A),电流平均 (A),电流最大 (A),功率最小 (W),功率平均 (W),功率最大 (W)</translation>
    </message>
    <message>
        <source>now</source>
        <translation>现在</translation>
    </message>
</context>
<context>
    <name>SampleExport</name>
    <message>
        <source>no such file</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>not a readable file</source>
        <translation>不是可读的文件</translation>
    </message>
    <message>
        <source>not a sample database</source>
        <translation>不是样本数据库</translation>
    </message>
</context>
<context>
    <name>Scan</name>
    <message>
        <source>1 answer</source>
        <translation>1 个应答</translation>
    </message>
    <message>
        <source>%1 answers</source>
        <translation>%1 个应答</translation>
    </message>
    <message>
        <source> from another address than asked (late: try --timeout)</source>
        <translation>来自所问之外的地址（迟到的应答：试试 --timeout）</translation>
    </message>
    <message>
        <source>1 garbled answer</source>
        <translation>1 个应答校验错</translation>
    </message>
    <message>
        <source>%1 garbled answers</source>
        <translation>%1 个应答校验错</translation>
    </message>
    <message>
        <source>, the line went away</source>
        <translation>，线路断开</translation>
    </message>
    <message>
        <source>no meter answers</source>
        <translation>没有仪表应答</translation>
    </message>
    <message>
        <source>1 meter answers</source>
        <translation>1 台仪表应答</translation>
    </message>
    <message>
        <source>%1 meters answer</source>
        <translation>%1 台仪表应答</translation>
    </message>
    <message>
        <source>scan: %1 (%2 %3, %4 s%5)</source>
        <translation>扫描：%1（%2，%3，%4 s%5）</translation>
    </message>
    <message>
        <source>1 address</source>
        <translation>1 个地址</translation>
    </message>
    <message>
        <source>%1 addresses</source>
        <translation>%1 个地址</translation>
    </message>
    <message>
        <source>vx7310: the line %1 is logged by process %2%3 (line %4): scanning through its share</source>
        <translation>vx7310：线路 %1 正由进程 %2%3 记录（线路 %4）：通过其共享扫描</translation>
    </message>
    <message>
        <source>vx7310: cannot reach the share %1: %2</source>
        <translation>vx7310：无法连到共享 %1：%2</translation>
    </message>
    <message>
        <source>, but refuses the model register (exception %1)</source>
        <translation>，但拒绝读型号寄存器（异常 %1）</translation>
    </message>
    <message>
        <source>, model %1</source>
        <translation>，型号 %1</translation>
    </message>
    <message>
        <source>, model code %1</source>
        <translation>，型号代码 %1</translation>
    </message>
    <message>
        <source>slave %1: answers at %2%3</source>
        <translation>从站%1：在 %2 应答%3</translation>
    </message>
    <message>
        <source>at %1</source>
        <translation>在 %1</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not an address from 1 to 247 or a range of them</source>
        <translation>“%1”不是 1 至 247 的地址或地址范围</translation>
    </message>
    <message>
        <source>the range &apos;%1&apos; runs backwards</source>
        <translation>范围“%1”是倒序的</translation>
    </message>
    <message>
        <source>address %1 is given twice</source>
        <translation>地址 %1 出现两次</translation>
    </message>
    <message>
        <source>Lists the slave addresses of a line that answer, trying each with one read of holding register 1021 at a short answer timeout.</source>
        <translation>列出线路上有应答的从站地址：对每个地址以较短的应答超时读一次保持寄存器 1021。</translation>
    </message>
    <message>
        <source>Usage: vx7310 --scan --device DEVICE [options]
</source>
        <translation>用法：vx7310 --scan --device DEVICE [选项]
</translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --scan --help)</source>
        <translation>vx7310：多余的参数“%1”（见 --scan --help）</translation>
    </message>
    <message>
        <source>vx7310: --%1 given more than once</source>
        <translation>vx7310：--%1 给出了不止一次</translation>
    </message>
    <message>
        <source>vx7310: --%1 needs a value</source>
        <translation>vx7310：--%1 需要一个值</translation>
    </message>
    <message>
        <source>vx7310: --scan needs --device DEVICE (try --scan --help)</source>
        <translation>vx7310：--scan 需要 --device DEVICE（见 --scan --help）</translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation>vx7310：--language“%1”有误：应为 zh 或 en</translation>
    </message>
    <message>
        <source> (or all)</source>
        <translation>（或 all）</translation>
    </message>
    <message>
        <source>vx7310: bad --baud: </source>
        <translation>vx7310：--baud 有误：</translation>
    </message>
    <message>
        <source>vx7310: bad --parity: </source>
        <translation>vx7310：--parity 有误：</translation>
    </message>
    <message>
        <source>vx7310: bad --slaves: </source>
        <translation>vx7310：--slaves 有误：</translation>
    </message>
    <message>
        <source>vx7310: bad --timeout: </source>
        <translation>vx7310：--timeout 有误：</translation>
    </message>
    <message>
        <source>vx7310: scanning at %1</source>
        <translation>vx7310：在 %1 扫描</translation>
    </message>
    <message>
        <source>vx7310: cannot open %1: %2</source>
        <translation>vx7310：无法打开 %1：%2</translation>
    </message>
    <message>
        <source>, but refuses holding register 1021 (%1)</source>
        <translation>，但拒绝读保持寄存器 1021（%1）</translation>
    </message>
    <message>
        <source>, but not as asked (%1)</source>
        <translation>，但应答与所问不符（%1）</translation>
    </message>
    <message>
        <source>holding register 1021 = %1</source>
        <translation>保持寄存器 1021 = %1</translation>
    </message>
    <message>
        <source>, model %1, %2</source>
        <translation>，型号 %1，%2</translation>
    </message>
    <message>
        <source>, %1 (no model: input register 201 not read)</source>
        <translation>，%1（无型号：未读到输入寄存器 201）</translation>
    </message>
    <message>
        <source>at %1 line settings</source>
        <translation>在 %1 种线路设置下</translation>
    </message>
</context>
<context>
    <name>ServiceNotify</name>
    <message>
        <source>line down (%1)</source>
        <translation>线路断开（%1）</translation>
    </message>
    <message>
        <source>meter answering</source>
        <translation>仪表通讯正常</translation>
    </message>
    <message>
        <source>meter not answering</source>
        <translation>仪表无应答</translation>
    </message>
    <message>
        <source>%1 of %2 meters answering</source>
        <translation>%2 台仪表中 %1 台通讯正常</translation>
    </message>
    <message>
        <source>MQTT connected</source>
        <translation>MQTT 已连接</translation>
    </message>
    <message>
        <source>MQTT %1 of %2 connected</source>
        <translation>MQTT %2 个中 %1 个已连接</translation>
    </message>
    <message>
        <source>MQTT connecting</source>
        <translation>MQTT 正在连接</translation>
    </message>
    <message>
        <source>MQTT not connected (%1)</source>
        <translation>MQTT 未连接（%1）</translation>
    </message>
    <message>
        <source>1 database unusable</source>
        <translation>1 个数据库不可用</translation>
    </message>
    <message>
        <source>%1 databases unusable</source>
        <translation>%1 个数据库不可用</translation>
    </message>
</context>
<context>
    <name>SystemError</name>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或目录</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不够</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>是一个目录</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是目录</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>符号链接的层数过多</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>设备上没有空间</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>文件已存在</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>设备或资源忙</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation>没有那个设备或地址</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>没有那个设备</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>打开的文件过多</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>拒绝连接</translation>
    </message>
    <message>
        <source>Address already in use</source>
        <translation>地址已在使用</translation>
    </message>
    <message>
        <source>Cannot assign requested address</source>
        <translation>无法指定被请求的地址</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation>没有到主机的路由</translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation>网络不可达</translation>
    </message>
</context>
</TS>
