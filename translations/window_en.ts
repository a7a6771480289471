<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ConfigDialog</name>
    <message>
        <source>功能配置</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source> Esc 返回</source>
        <translation> Esc Return</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>ConnectionStrip</name>
    <message>
        <source>通讯端口选择</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>通讯端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>模块地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验方式</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>无此端口</source>
        <translation>No such port</translation>
    </message>
    <message>
        <source>端口%1 = %2（Modbus TCP 网关）</source>
        <translation>Port %1 = %2 (Modbus TCP gateway)</translation>
    </message>
    <message>
        <source>端口%1 = %2</source>
        <translation>Port %1 = %2</translation>
    </message>
</context>
<context>
    <name>DialogStatus</name>
    <message>
        <source>端口未打开</source>
        <translation>Port not open</translation>
    </message>
    <message>
        <source>端口被其他程序占用</source>
        <translation>Port in use elsewhere</translation>
    </message>
    <message>
        <source>端口已断开</source>
        <translation>Port lost</translation>
    </message>
    <message>
        <source>模块地址%1无效</source>
        <translation>Address %1 invalid</translation>
    </message>
    <message>
        <source>从站%1拒绝写入</source>
        <translation>Slave %1 refused</translation>
    </message>
    <message>
        <source>从站%1应答异常</source>
        <translation>Slave %1: exception</translation>
    </message>
    <message>
        <source>从站%1应答有误</source>
        <translation>Slave %1: bad answer</translation>
    </message>
    <message>
        <source>从站%1应答地址不符</source>
        <translation>Slave %1: other slave answered</translation>
    </message>
    <message>
        <source>从站%1无应答</source>
        <translation>Slave %1: no answer</translation>
    </message>
    <message>
        <source>：设置未读到</source>
        <translation>: settings not read</translation>
    </message>
    <message>
        <source>%1～%2</source>
        <translation>%1-%2</translation>
    </message>
    <message>
        <source>：寄存器%1未读到</source>
        <translation>: registers %1 not read</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>：%1未写入</source>
        <translation>: %1 not written</translation>
    </message>
</context>
<context>
    <name>ParamMap</name>
    <message>
        <source>0:无报警</source>
        <translation>0:No alarm</translation>
    </message>
    <message>
        <source>1:电压报警 </source>
        <translation>1:Voltage alarm</translation>
    </message>
    <message>
        <source>2:电流报警 </source>
        <translation>2:Current alarm</translation>
    </message>
    <message>
        <source>3:功率报警 </source>
        <translation>3:Power alarm</translation>
    </message>
    <message>
        <source>无报警</source>
        <translation>No alarm</translation>
    </message>
    <message>
        <source>电压报警</source>
        <translation>Voltage alarm</translation>
    </message>
    <message>
        <source>电流报警</source>
        <translation>Current alarm</translation>
    </message>
    <message>
        <source>功率报警</source>
        <translation>Power alarm</translation>
    </message>
    <message>
        <source>0:电压</source>
        <translation>0:Voltage</translation>
    </message>
    <message>
        <source>1:电流 </source>
        <translation>1:Current</translation>
    </message>
    <message>
        <source>2:功率 </source>
        <translation>2:Power</translation>
    </message>
    <message>
        <source>电压</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>功率</source>
        <translation>Power</translation>
    </message>
    <message>
        <source>%1级滤波</source>
        <translation>Filter %1</translation>
    </message>
    <message>
        <source>报警一类型</source>
        <translation>Alarm1 type</translation>
    </message>
    <message>
        <source>报警1吸合值</source>
        <translation>Alarm1 on</translation>
    </message>
    <message>
        <source>报警1释放值</source>
        <translation>Alarm1 off</translation>
    </message>
    <message>
        <source>报警二类型</source>
        <translation>Alarm2 type</translation>
    </message>
    <message>
        <source>报警2吸合值</source>
        <translation>Alarm2 on</translation>
    </message>
    <message>
        <source>报警2释放值</source>
        <translation>Alarm2 off</translation>
    </message>
    <message>
        <source>变送1类型</source>
        <translation>Out 1 type</translation>
    </message>
    <message>
        <source>变送1下限值</source>
        <translation>Out 1 low</translation>
    </message>
    <message>
        <source>变送1上限值</source>
        <translation>Out 1 high</translation>
    </message>
    <message>
        <source>变送1内容</source>
        <translation>Out 1 value</translation>
    </message>
    <message>
        <source>变送2类型</source>
        <translation>Out 2 type</translation>
    </message>
    <message>
        <source>变送2下限值</source>
        <translation>Out 2 low</translation>
    </message>
    <message>
        <source>变送2上限值</source>
        <translation>Out 2 high</translation>
    </message>
    <message>
        <source>变送2内容</source>
        <translation>Out 2 value</translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation>Disp. mode</translation>
    </message>
    <message>
        <source>1:功率</source>
        <translation>1:Power</translation>
    </message>
    <message>
        <source>2:电压 </source>
        <translation>2:Voltage</translation>
    </message>
    <message>
        <source>4:电流 </source>
        <translation>4:Current</translation>
    </message>
    <message>
        <source>8:电能1</source>
        <translation>8:Energy 1</translation>
    </message>
    <message>
        <source>16:电能2 </source>
        <translation>16:Energy 2</translation>
    </message>
    <message>
        <source>数字滤波</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>显示亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>1:一级亮度</source>
        <translation>1:Brightness 1</translation>
    </message>
    <message>
        <source>2:二级亮度 </source>
        <translation>2:Brightness 2</translation>
    </message>
    <message>
        <source>3:三级亮度 </source>
        <translation>3:Brightness 3</translation>
    </message>
    <message>
        <source>1级亮度</source>
        <translation>Brightness 1</translation>
    </message>
    <message>
        <source>2级亮度</source>
        <translation>Brightness 2</translation>
    </message>
    <message>
        <source>3级亮度</source>
        <translation>Brightness 3</translation>
    </message>
    <message>
        <source>电压量程</source>
        <translation>V range</translation>
    </message>
    <message>
        <source>电压上限</source>
        <translation>V full scale</translation>
    </message>
    <message>
        <source>电流量程</source>
        <translation>I range</translation>
    </message>
    <message>
        <source>电流上限</source>
        <translation>I full scale</translation>
    </message>
    <message>
        <source>通讯地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验方式</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>0:无校验</source>
        <translation>0:None</translation>
    </message>
    <message>
        <source>1:奇校验 </source>
        <translation>1:Odd</translation>
    </message>
    <message>
        <source>2:偶校验 </source>
        <translation>2:Even</translation>
    </message>
    <message>
        <source>0-无校验</source>
        <translation>0-None</translation>
    </message>
    <message>
        <source>1-奇校验</source>
        <translation>1-Odd</translation>
    </message>
    <message>
        <source>2-偶校验</source>
        <translation>2-Even</translation>
    </message>
    <message>
        <source>通讯延迟</source>
        <translation>Reply delay</translation>
    </message>
    <message>
        <source>定显轮显切换</source>
        <translation>Fixed/cycle</translation>
    </message>
    <message>
        <source>0:定显</source>
        <translation>0:Fixed</translation>
    </message>
    <message>
        <source>1:轮显 </source>
        <translation>1:Cycle</translation>
    </message>
    <message>
        <source>定显</source>
        <translation>Fixed</translation>
    </message>
    <message>
        <source>轮显</source>
        <translation>Cycle</translation>
    </message>
    <message>
        <source>单位切换</source>
        <translation>Power unit</translation>
    </message>
    <message>
        <source>0:自动切换</source>
        <translation>0:Automatic</translation>
    </message>
    <message>
        <source>1:固定KW </source>
        <translation>1:Fixed kW</translation>
    </message>
    <message>
        <source>自动切换</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>固定KW</source>
        <translation>Fixed kW</translation>
    </message>
    <message>
        <source>0:电压电流功率频率</source>
        <translation>0:V, I, P, Hz</translation>
    </message>
    <message>
        <source>1:电能1，电能2 </source>
        <translation>1:Energy 1, 2</translation>
    </message>
    <message>
        <source>2:轮显 </source>
        <translation>2:Cycle</translation>
    </message>
    <message>
        <source>0-DC 5A/100MV，AC 5A</source>
        <translation>0-5A/100MV</translation>
    </message>
    <message>
        <source>显示切换</source>
        <translation>Fixed/cycle</translation>
    </message>
    <message>
        <source>继电器</source>
        <translation>Relays</translation>
    </message>
    <message>
        <source>变送</source>
        <translation>Outputs</translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>通讯</source>
        <translation>Comms</translation>
    </message>
    <message>
        <source>8421码组合，默认全显示=31 。</source>
        <translation>Sum of 1, 2, 4, 8, 16; all shown = 31 (default).</translation>
    </message>
</context>
<context>
    <name>ProgramWindows</name>
    <message>
        <source>MQTT 由记录此数据库的程序发布</source>
        <translation>MQTT is published by the logger of this file</translation>
    </message>
</context>
<context>
    <name>TrendArea</name>
    <message>
        <source>F4 复原</source>
        <translation>F4 Restore</translation>
    </message>
    <message>
        <source>F4 标尺</source>
        <translation>F4 Ruler</translation>
    </message>
    <message>
        <source>量程</source>
        <translation>FS</translation>
    </message>
    <message>
        <source>Y刻度</source>
        <translation>Y max</translation>
    </message>
    <message>
        <source>修改Y刻度</source>
        <translation>Set Y scale</translation>
    </message>
    <message>
        <source>功能</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>F1 缩小</source>
        <translation>F1 Zoom −</translation>
    </message>
    <message>
        <source>F2 放大</source>
        <translation>F2 Zoom +</translation>
    </message>
    <message>
        <source>F3 打印</source>
        <translation>F3 Print</translation>
    </message>
    <message>
        <source>F5 选择</source>
        <translation>F5 Select</translation>
    </message>
    <message>
        <source>F6 左移</source>
        <translation>F6 Left</translation>
    </message>
    <message>
        <source>F7 右移</source>
        <translation>F7 Right</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>系统正在初始化数据引擎，请稍后。。。。。。</source>
        <translation>Starting the data engine, please wait…</translation>
    </message>
</context>
<context>
    <name>ssqx</name>
    <message>
        <source>电压</source>
        <translation>Volt.</translation>
    </message>
    <message>
        <source>输入开关1</source>
        <translation>Input 1</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Curr.</translation>
    </message>
    <message>
        <source>报警1</source>
        <translation>Alm 1</translation>
    </message>
    <message>
        <source>功率</source>
        <translation>Pwr.</translation>
    </message>
    <message>
        <source>累积电能1</source>
        <translation>Energy 1</translation>
    </message>
    <message>
        <source>输入开关2</source>
        <translation>Input 2</translation>
    </message>
    <message>
        <source>累积电能2</source>
        <translation>Energy 2</translation>
    </message>
    <message>
        <source>报警2</source>
        <translation>Alm 2</translation>
    </message>
    <message>
        <source>频率</source>
        <translation>Freq.</translation>
    </message>
    <message>
        <source>变送输出1</source>
        <translation>Output 1</translation>
    </message>
    <message>
        <source>变送输出2</source>
        <translation>Output 2</translation>
    </message>
    <message>
        <source>电能累积次数</source>
        <translation>E. count</translation>
    </message>
    <message>
        <source>VX7310单相多功能表</source>
        <translation>VX7310 Single-Phase Multifunction Meter</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>真有效值测量</source>
        <translation>True RMS measurement</translation>
    </message>
    <message>
        <source>7310设置</source>
        <translation>7310 setup</translation>
    </message>
    <message>
        <source>73HX设置</source>
        <translation>73HX setup</translation>
    </message>
    <message>
        <source>交流校准</source>
        <translation>AC calib.</translation>
    </message>
    <message>
        <source>直流校准</source>
        <translation>DC calib.</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>有报警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>无报警</source>
        <translation>No alarm</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>面板显示 %1 存储的样本</source>
        <translation>Panel: the sample of %1</translation>
    </message>
    <message>
        <source>%1 存储的样本无测量值，面板为空</source>
        <translation>The sample of %1 has no readings; panel empty</translation>
    </message>
    <message>
        <source>文件中尚无样本，面板为空</source>
        <translation>No sample in the file yet; panel empty</translation>
    </message>
    <message>
        <source>查看的数据库无法读取：%1</source>
        <translation>The viewed file cannot be read: %1</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>另一个程序正在记录此数据库，本窗口只查看</source>
        <translation>Another program logs this file; view only</translation>
    </message>
    <message>
        <source>记录此数据库的程序已停止，本窗口只查看，不记录</source>
        <translation>The logger of this file has stopped; view only, not logging</translation>
    </message>
</context>
</TS>
